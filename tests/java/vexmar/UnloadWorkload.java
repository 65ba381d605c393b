package vexmar;

import java.util.function.UnaryOperator;

/**
 * What a child JVM does with the library inside a class loader of its own (see UnloadMain). Public,
 * because its caller lives in another loader.
 */
public final class UnloadWorkload implements UnaryOperator<String> {
    public UnloadWorkload() {
    }

    /**
     * "compile": compiles and searches. "everything": also copies a syntax and compiles with the copy,
     * receives a warning and reads a capture-history node, so that every class the library caches has
     * been looked up.
     */
    @Override
    public String apply(String mode) {
        StringBuilder done = new StringBuilder();
        try (OnigRegex regex = OnigRegex.compile("a(b)c")) {
            done.append("search ").append(regex.search("zzabc")).append(" group ").append(regex.group(1));
        }
        if (mode.equals("everything")) {
            try (OnigSyntaxType copy = OnigSyntaxType.RUBY.copy()) {
                copy.onig_set_syntax_op2(copy.onig_get_syntax_op2() | OnigSyntaxType.ONIG_SYN_OP2_ATMARK_CAPTURE_HISTORY);
                try (OnigRegex regex = OnigRegex.compile("(?@a)+", OnigRegex.ONIG_OPTION_NONE, copy)) {
                    regex.search("xaa");
                    done.append(", capture tree ").append(regex.lastRegion().getNode() != null);
                }
            }
            StringBuilder warnings = new StringBuilder();
            OnigRegex.setWarningListener((message, verbose) -> warnings.append(message != null));
            OnigRegex.compile("a]").close();
            OnigRegex.setWarningListener(null);
            done.append(", warned ").append(warnings);
        }
        return done.toString();
    }
}
