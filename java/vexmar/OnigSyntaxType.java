package vexmar;

/**
 * A pattern syntax: one of the engine's built-in syntaxes, or a syntax record of the caller's own.
 *
 * <p>Built-in syntaxes belong to the engine: they can be read, copied and compiled with, but setters
 * and {@link #free()} leave them untouched. A record made by {@link #create()} or {@link #copy()}
 * lives in native memory until {@link #free()} or {@link #close()} (or, forgotten, until a cleaner
 * frees it after it becomes unreachable). A pattern keeps its own copy of the record it was
 * compiled with, so the record may be changed or released while patterns compiled with it live.
 *
 * <p>Not thread-safe: do not modify a record while another thread compiles with it.
 */
public final class OnigSyntaxType extends OnigHandle implements AutoCloseable {
    static {
        NativeLibrary.load();
    }

    /** The engine's built-in syntax: no operators: the pattern is a literal. */
    public static final OnigSyntaxType ASIS = new OnigSyntaxType(OnigRegex.ONIG_SYNTAX_ASIS());
    /** The engine's built-in syntax: POSIX basic regular expressions. */
    public static final OnigSyntaxType POSIX_BASIC = new OnigSyntaxType(OnigRegex.ONIG_SYNTAX_POSIX_BASIC());
    /** The engine's built-in syntax: POSIX extended regular expressions. */
    public static final OnigSyntaxType POSIX_EXTENDED = new OnigSyntaxType(OnigRegex.ONIG_SYNTAX_POSIX_EXTENDED());
    /** The engine's built-in syntax: Emacs. */
    public static final OnigSyntaxType EMACS = new OnigSyntaxType(OnigRegex.ONIG_SYNTAX_EMACS());
    /** The engine's built-in syntax: grep. */
    public static final OnigSyntaxType GREP = new OnigSyntaxType(OnigRegex.ONIG_SYNTAX_GREP());
    /** The engine's built-in syntax: GNU regex. */
    public static final OnigSyntaxType GNU_REGEX = new OnigSyntaxType(OnigRegex.ONIG_SYNTAX_GNU_REGEX());
    /** The engine's built-in syntax: Java (Sun java.util.regex) as the engine has it. */
    public static final OnigSyntaxType JAVA = new OnigSyntaxType(OnigRegex.ONIG_SYNTAX_JAVA());
    /** The engine's built-in syntax: Perl. */
    public static final OnigSyntaxType PERL = new OnigSyntaxType(OnigRegex.ONIG_SYNTAX_PERL());
    /** The engine's built-in syntax: Perl with named groups. */
    public static final OnigSyntaxType PERL_NG = new OnigSyntaxType(OnigRegex.ONIG_SYNTAX_PERL_NG());
    /** The engine's built-in syntax: Ruby, the engine's default. */
    public static final OnigSyntaxType RUBY = new OnigSyntaxType(OnigRegex.ONIG_SYNTAX_RUBY());
    /**
     * The engine's built-in syntax: the engine's own, Ruby's with more (variable-length
     * look-behind, for one), as VS Code's TextMate tokenizer compiles grammars with it.
     */
    public static final OnigSyntaxType ONIGURUMA = new OnigSyntaxType(OnigRegex.ONIG_SYNTAX_ONIGURUMA());

    /** Meta-character kind: the escape character. */
    public static final int ONIG_META_CHAR_ESCAPE = 0;
    /** Meta-character kind: the any-character operator. */
    public static final int ONIG_META_CHAR_ANYCHAR = 1;
    /** Meta-character kind: the zero-or-more operator. */
    public static final int ONIG_META_CHAR_ANYTIME = 2;
    /** Meta-character kind: the zero-or-one operator. */
    public static final int ONIG_META_CHAR_ZERO_OR_ONE_TIME = 3;
    /** Meta-character kind: the one-or-more operator. */
    public static final int ONIG_META_CHAR_ONE_OR_MORE_TIME = 4;
    /** Meta-character kind: the any-characters-any-times operator. */
    public static final int ONIG_META_CHAR_ANYCHAR_ANYTIME = 5;

    /** The second operator set's bit that enables capture history, {@code (?@...)}. */
    public static final int ONIG_SYN_OP2_ATMARK_CAPTURE_HISTORY = 1 << 10;

    // ---- Operator and behaviour bits that PatternReader follows (the engine's values) ----
    static final int OP_DOT_ANYCHAR = 1 << 1;
    static final int OP_ASTERISK_ZERO_INF = 1 << 2;
    static final int OP_PLUS_ONE_INF = 1 << 4;
    static final int OP_QMARK_ZERO_ONE = 1 << 6;
    static final int OP_BRACE_INTERVAL = 1 << 8;
    static final int OP_VBAR_ALT = 1 << 10;
    static final int OP_LPAREN_SUBEXP = 1 << 12;
    static final int OP_ESC_LPAREN_SUBEXP = 1 << 13;
    static final int OP_ESC_AZ_BUF_ANCHOR = 1 << 14;
    static final int OP_ESC_CAPITAL_G_BEGIN_ANCHOR = 1 << 15;
    static final int OP_DECIMAL_BACKREF = 1 << 16;
    static final int OP_BRACKET_CC = 1 << 17;
    static final int OP_LINE_ANCHOR = 1 << 23;
    static final int OP_POSIX_BRACKET = 1 << 24;
    static final int OP_ESC_C_CONTROL = 1 << 27;
    static final int OP_ESC_OCTAL3 = 1 << 28;
    static final int OP_ESC_X_HEX2 = 1 << 29;
    static final int OP_ESC_X_BRACE_HEX8 = 1 << 30;
    static final int OP_ESC_O_BRACE_OCTAL = 1 << 31;
    static final int OP2_ESC_CAPITAL_Q_QUOTE = 1;
    static final int OP2_QMARK_GROUP_EFFECT = 1 << 1;
    static final int OP2_OPTION_PERL = 1 << 2;
    static final int OP2_CCLASS_SET_OP = 1 << 6;
    static final int OP2_QMARK_LT_NAMED_GROUP = 1 << 7;
    static final int OP2_ESC_CAPITAL_C_BAR_CONTROL = 1 << 11;
    static final int OP2_ESC_CAPITAL_M_BAR_META = 1 << 12;
    static final int OP2_ESC_U_HEX4 = 1 << 14;
    static final int OP2_ESC_GNU_BUF_ANCHOR = 1 << 15;
    static final int OP2_INEFFECTIVE_ESCAPE = 1 << 20;
    static final int OP2_QMARK_LPAREN_IF_ELSE = 1 << 21;
    static final int OP2_ESC_CAPITAL_K_KEEP = 1 << 22;
    static final int OP2_QMARK_PERL_SUBEXP_CALL = 1 << 27;
    static final int OP2_QMARK_BRACE_CALLOUT_CONTENTS = 1 << 28;
    static final int OP2_ASTERISK_CALLOUT_NAME = 1 << 29;
    static final int OP2_QMARK_CAPITAL_P_NAME = 1 << 31;
    static final int BEHAVIOR_BACKSLASH_ESCAPE_IN_CC = 1 << 21;
    // ---- end of the pattern reader's bits ----

    /** The record object that the engine's default syntax was last set to; see {@link #defaultSyntax()}. */
    private static volatile OnigSyntaxType defaultRecord;

    /** A syntax object; one that holds a record of the caller's own (not a built-in) is cleaned. */
    OnigSyntaxType(long handle) {
        super(isBuiltInHandle(handle) ? KIND_NONE : KIND_SYNTAX, handle);
    }

    private OnigSyntaxType(long handle, int kind) {
        super(kind, handle);
    }

    private static boolean isBuiltInHandle(long handle) {
        return handle == 0 || new OnigSyntaxType(handle, KIND_NONE).isBuiltIn();
    }

    /** @return a new, empty syntax record (all bit sets and meta characters 0) owned by the caller */
    public static OnigSyntaxType create() {
        OnigSyntaxType record = new OnigSyntaxType(onig_syntax_new(), KIND_SYNTAX);
        collectIfNativeMemoryGrew();
        return record;
    }

    /** @return a new record holding a copy of this syntax, owned by the caller */
    public OnigSyntaxType copy() {
        OnigSyntaxType record = onig_copy_syntax();
        collectIfNativeMemoryGrew();
        return record;
    }

    /**
     * @return the engine's current default syntax: the built-in constant when it is a built-in
     *         syntax, else the very record object that was made the default (so that the record
     *         keeps one owner). Releasing a record that is the default makes the engine's own
     *         syntax the default again.
     */
    public static OnigSyntaxType defaultSyntax() {
        long current = OnigRegex.ONIG_SYNTAX_DEFAULT();
        for (OnigSyntaxType builtIn : new OnigSyntaxType[] {ASIS, POSIX_BASIC, POSIX_EXTENDED, EMACS, GREP, GNU_REGEX,
                JAVA, PERL, PERL_NG, RUBY, ONIGURUMA}) {
            if (builtIn.handle == current) {
                return builtIn;
            }
        }
        OnigSyntaxType record = defaultRecord;
        if (record != null && record.handle == current) {
            return record;
        }
        // One of the engine's own syntaxes that Java has no constant for: never freed.
        return new OnigSyntaxType(current, KIND_NONE);
    }

    /**
     * Makes {@code syntax} (null: the engine's own default) the engine-wide default syntax.
     *
     * @param syntax the syntax, or null
     * @return 0, or the engine's negative error code
     */
    public static int setDefault(OnigSyntaxType syntax) {
        return onig_set_default_syntax(syntax);
    }

    /** Releases a record of the caller's own once; does nothing for a built-in syntax or when released. */
    @Override
    public void close() {
        if (handle != 0) {
            free();
        }
        closed();
    }

    @Override
    public String toString() {
        return "OnigSyntaxType[" + (handle == 0 ? "released" : isBuiltIn() ? "built-in" : "record") + "]";
    }

    /** @return true for one of the engine's built-in syntaxes */
    public native boolean isBuiltIn();

    /** @return the handle of a new, empty record; prefer {@link #create()} */
    public static native long onig_syntax_new();

    /** @return a new record holding a copy of this syntax; prefer {@link #copy()} */
    public native OnigSyntaxType onig_copy_syntax();

    /** Releases a record of the caller's own; does nothing for a built-in syntax. */
    public native void free();

    /**
     * @param op the first operator set, {@code ONIG_SYN_OP_*} bits as in the engine's header
     */
    public native void onig_set_syntax_op(int op);

    /**
     * @param op2 the second operator set, {@code ONIG_SYN_OP2_*} bits
     */
    public native void onig_set_syntax_op2(int op2);

    /**
     * @param behavior the behaviour set, {@code ONIG_SYN_*} bits
     */
    public native void onig_set_syntax_behavior(int behavior);

    /**
     * @param options the options the syntax turns on, {@code ONIG_OPTION_*} bits
     */
    public native void onig_set_syntax_options(int options);

    /** @return the first operator set */
    public native int onig_get_syntax_op();

    /** @return the second operator set */
    public native int onig_get_syntax_op2();

    /** @return the behaviour set */
    public native int onig_get_syntax_behavior();

    /** @return the options the syntax turns on */
    public native int onig_get_syntax_options();

    /**
     * @param kind one of the {@code ONIG_META_CHAR_*} kinds
     * @param codePoint the character, or the engine's ONIG_INEFFECTIVE_META_CHAR
     * @return 0, or the engine's negative error code
     */
    public native int onig_set_meta_char(int kind, int codePoint);

    /**
     * @param syntax the syntax, or null for the engine's own default
     * @return 0
     */
    public static native int onig_set_default_syntax(OnigSyntaxType syntax);
}
