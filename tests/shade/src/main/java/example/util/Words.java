package example.util;

import vexmar.OnigRegex;

/** A package of the program's own, which the shaded jars relocate. */
public final class Words {
    private Words() {
    }

    /** @return how many runs of word characters {@code text} holds, counted by vexmar */
    public static int count(String text) {
        try (OnigRegex regex = OnigRegex.compile("\\w+")) {
            return regex.count(text);
        }
    }
}
