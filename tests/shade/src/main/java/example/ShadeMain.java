package example;

import example.util.Words;

/** Counts words with vexmar from inside a shaded jar and says which package its classes ended up in. */
public final class ShadeMain {
    private ShadeMain() {
    }

    public static void main(String[] args) {
        System.out.println("OnigRegex in package " + vexmar.OnigRegex.class.getPackageName() + ", Words in package "
                + Words.class.getPackageName() + ": " + Words.count("one two three") + " words");
    }
}
