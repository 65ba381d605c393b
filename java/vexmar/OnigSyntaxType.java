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

    // The operator bits of onig_set_syntax_op and onig_set_syntax_op2, as the engine's header has them.

    /** First operator set: meta characters set by onig_set_meta_char. */
    public static final int ONIG_SYN_OP_VARIABLE_META_CHARACTERS = 1 << 0;
    /** First operator set: {@code .}. */
    public static final int ONIG_SYN_OP_DOT_ANYCHAR = 1 << 1;
    /** First operator set: {@code *}. */
    public static final int ONIG_SYN_OP_ASTERISK_ZERO_INF = 1 << 2;
    /** First operator set: {@code \*}. */
    public static final int ONIG_SYN_OP_ESC_ASTERISK_ZERO_INF = 1 << 3;
    /** First operator set: {@code +}. */
    public static final int ONIG_SYN_OP_PLUS_ONE_INF = 1 << 4;
    /** First operator set: {@code \+}. */
    public static final int ONIG_SYN_OP_ESC_PLUS_ONE_INF = 1 << 5;
    /** First operator set: {@code ?}. */
    public static final int ONIG_SYN_OP_QMARK_ZERO_ONE = 1 << 6;
    /** First operator set: {@code \?}. */
    public static final int ONIG_SYN_OP_ESC_QMARK_ZERO_ONE = 1 << 7;
    /** First operator set: {@code {lower,upper}}. */
    public static final int ONIG_SYN_OP_BRACE_INTERVAL = 1 << 8;
    /** First operator set: {@code \{lower,upper\}}. */
    public static final int ONIG_SYN_OP_ESC_BRACE_INTERVAL = 1 << 9;
    /** First operator set: {@code |}. */
    public static final int ONIG_SYN_OP_VBAR_ALT = 1 << 10;
    /** First operator set: {@code \|}. */
    public static final int ONIG_SYN_OP_ESC_VBAR_ALT = 1 << 11;
    /** First operator set: {@code (...)}. */
    public static final int ONIG_SYN_OP_LPAREN_SUBEXP = 1 << 12;
    /** First operator set: {@code \(...\)}. */
    public static final int ONIG_SYN_OP_ESC_LPAREN_SUBEXP = 1 << 13;
    /** First operator set: {@code \A, \Z, \z}. */
    public static final int ONIG_SYN_OP_ESC_AZ_BUF_ANCHOR = 1 << 14;
    /** First operator set: {@code \G}. */
    public static final int ONIG_SYN_OP_ESC_CAPITAL_G_BEGIN_ANCHOR = 1 << 15;
    /** First operator set: {@code \num}. */
    public static final int ONIG_SYN_OP_DECIMAL_BACKREF = 1 << 16;
    /** First operator set: {@code [...]}. */
    public static final int ONIG_SYN_OP_BRACKET_CC = 1 << 17;
    /** First operator set: {@code \w, \W}. */
    public static final int ONIG_SYN_OP_ESC_W_WORD = 1 << 18;
    /** First operator set: {@code \<. \>}. */
    public static final int ONIG_SYN_OP_ESC_LTGT_WORD_BEGIN_END = 1 << 19;
    /** First operator set: {@code \b, \B}. */
    public static final int ONIG_SYN_OP_ESC_B_WORD_BOUND = 1 << 20;
    /** First operator set: {@code \s, \S}. */
    public static final int ONIG_SYN_OP_ESC_S_WHITE_SPACE = 1 << 21;
    /** First operator set: {@code \d, \D}. */
    public static final int ONIG_SYN_OP_ESC_D_DIGIT = 1 << 22;
    /** First operator set: {@code ^, $}. */
    public static final int ONIG_SYN_OP_LINE_ANCHOR = 1 << 23;
    /** First operator set: {@code [:xxxx:]}. */
    public static final int ONIG_SYN_OP_POSIX_BRACKET = 1 << 24;
    /** First operator set: {@code ??,*?,+?,{n,m}?}. */
    public static final int ONIG_SYN_OP_QMARK_NON_GREEDY = 1 << 25;
    /** First operator set: {@code \n,\r,\t,\a ...}. */
    public static final int ONIG_SYN_OP_ESC_CONTROL_CHARS = 1 << 26;
    /** First operator set: {@code \cx}. */
    public static final int ONIG_SYN_OP_ESC_C_CONTROL = 1 << 27;
    /** First operator set: {@code \OOO}. */
    public static final int ONIG_SYN_OP_ESC_OCTAL3 = 1 << 28;
    /** First operator set: {@code \xHH}. */
    public static final int ONIG_SYN_OP_ESC_X_HEX2 = 1 << 29;
    /** First operator set: {@code \x{7HHHHHHH}}. */
    public static final int ONIG_SYN_OP_ESC_X_BRACE_HEX8 = 1 << 30;
    /** First operator set: {@code \o{1OOOOOOOOOO}}. */
    public static final int ONIG_SYN_OP_ESC_O_BRACE_OCTAL = 1 << 31;
    /** Second operator set: {@code \Q...\E}. */
    public static final int ONIG_SYN_OP2_ESC_CAPITAL_Q_QUOTE = 1 << 0;
    /** Second operator set: {@code (?...)}. */
    public static final int ONIG_SYN_OP2_QMARK_GROUP_EFFECT = 1 << 1;
    /** Second operator set: {@code (?imsx),(?-imsx)}. */
    public static final int ONIG_SYN_OP2_OPTION_PERL = 1 << 2;
    /** Second operator set: {@code (?imx), (?-imx)}. */
    public static final int ONIG_SYN_OP2_OPTION_RUBY = 1 << 3;
    /** Second operator set: {@code ?+,*+,++}. */
    public static final int ONIG_SYN_OP2_PLUS_POSSESSIVE_REPEAT = 1 << 4;
    /** Second operator set: {@code {n,m}+}. */
    public static final int ONIG_SYN_OP2_PLUS_POSSESSIVE_INTERVAL = 1 << 5;
    /** Second operator set: {@code [...&&..[..]..]}. */
    public static final int ONIG_SYN_OP2_CCLASS_SET_OP = 1 << 6;
    /** Second operator set: {@code (?<name>...)}. */
    public static final int ONIG_SYN_OP2_QMARK_LT_NAMED_GROUP = 1 << 7;
    /** Second operator set: {@code \k<name>}. */
    public static final int ONIG_SYN_OP2_ESC_K_NAMED_BACKREF = 1 << 8;
    /** Second operator set: {@code \g<name>, \g<n>}. */
    public static final int ONIG_SYN_OP2_ESC_G_SUBEXP_CALL = 1 << 9;
    /** Second operator set: capture history, {@code (?@...)}. */
    public static final int ONIG_SYN_OP2_ATMARK_CAPTURE_HISTORY = 1 << 10;
    /** Second operator set: {@code \C-x}. */
    public static final int ONIG_SYN_OP2_ESC_CAPITAL_C_BAR_CONTROL = 1 << 11;
    /** Second operator set: {@code \M-x}. */
    public static final int ONIG_SYN_OP2_ESC_CAPITAL_M_BAR_META = 1 << 12;
    /** Second operator set: {@code \v as VTAB}. */
    public static final int ONIG_SYN_OP2_ESC_V_VTAB = 1 << 13;
    /** Second operator set: {@code \\uHHHH}. */
    public static final int ONIG_SYN_OP2_ESC_U_HEX4 = 1 << 14;
    /** Second operator set: {@code \`, \'}. */
    public static final int ONIG_SYN_OP2_ESC_GNU_BUF_ANCHOR = 1 << 15;
    /** Second operator set: {@code \p{...}, \P{...}}. */
    public static final int ONIG_SYN_OP2_ESC_P_BRACE_CHAR_PROPERTY = 1 << 16;
    /** Second operator set: {@code \p{^..}, \P{^..}}. */
    public static final int ONIG_SYN_OP2_ESC_P_BRACE_CIRCUMFLEX_NOT = 1 << 17;
    /** Second operator set: {@code \h, \H}. */
    public static final int ONIG_SYN_OP2_ESC_H_XDIGIT = 1 << 19;
    /** Second operator set: {@code \}. */
    public static final int ONIG_SYN_OP2_INEFFECTIVE_ESCAPE = 1 << 20;
    /** Second operator set: {@code (?(n)) (?(...)...|...)}. */
    public static final int ONIG_SYN_OP2_QMARK_LPAREN_IF_ELSE = 1 << 21;
    /** Second operator set: {@code \K}. */
    public static final int ONIG_SYN_OP2_ESC_CAPITAL_K_KEEP = 1 << 22;
    /** Second operator set: {@code \R \r\n else [\x0a-\x0d]}. */
    public static final int ONIG_SYN_OP2_ESC_CAPITAL_R_GENERAL_NEWLINE = 1 << 23;
    /** Second operator set: {@code \N (?-m:.), \O (?m:.)}. */
    public static final int ONIG_SYN_OP2_ESC_CAPITAL_N_O_SUPER_DOT = 1 << 24;
    /** Second operator set: {@code (?~...)}. */
    public static final int ONIG_SYN_OP2_QMARK_TILDE_ABSENT_GROUP = 1 << 25;
    /** Second operator set: {@code \X \y \Y}. */
    public static final int ONIG_SYN_OP2_ESC_X_Y_TEXT_SEGMENT = 1 << 26;
    /** Second operator set: {@code (?R), (?&name)...}. */
    public static final int ONIG_SYN_OP2_QMARK_PERL_SUBEXP_CALL = 1 << 27;
    /** Second operator set: {@code (?{...}) (?{{...}})}. */
    public static final int ONIG_SYN_OP2_QMARK_BRACE_CALLOUT_CONTENTS = 1 << 28;
    /** Second operator set: {@code (*name) (*name{a,..})}. */
    public static final int ONIG_SYN_OP2_ASTERISK_CALLOUT_NAME = 1 << 29;
    /** Second operator set: {@code (?imxWDSPy)}. */
    public static final int ONIG_SYN_OP2_OPTION_ONIGURUMA = 1 << 30;
    /** Second operator set: {@code (?P<name>...) (?P=name)}. */
    public static final int ONIG_SYN_OP2_QMARK_CAPITAL_P_NAME = 1 << 31;

    /** The engine's behaviour bit for a backslash that escapes inside a character class. */
    static final int ONIG_SYN_BACKSLASH_ESCAPE_IN_CC = 1 << 21;

    /**
     * True for a record the library made for its own compiles, which it never changes nor hands out,
     * so that what was compiled with it may keep using it.
     */
    boolean fixed;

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

    /**
     * Makes a syntax record of the caller's own with nothing turned on, for the setters to fill; a
     * {@link #copy()} of a built-in syntax is often the easier start.
     *
     * @return a new, empty syntax record (all bit sets and meta characters 0) owned by the caller
     */
    public static OnigSyntaxType create() {
        collectIfNativeMemoryGrew();
        return new OnigSyntaxType(onig_syntax_new(), KIND_SYNTAX);
    }

    /**
     * Copies this syntax into a new record of the caller's own, which the setters can change (they leave
     * built-in syntaxes alone).
     *
     * @return a new record holding a copy of this syntax, owned by the caller
     */
    public OnigSyntaxType copy() {
        collectIfNativeMemoryGrew();
        return onig_copy_syntax();
    }

    /**
     * Which syntax is the engine-wide default at this moment, as {@link #setDefault} left it.
     *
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

    /**
     * Whether this is one of the engine's own syntaxes, which the setters leave unchanged.
     *
     * @return true for one of the engine's built-in syntaxes
     */
    public native boolean isBuiltIn();

    /**
     * Allocates an empty syntax record, as {@link #create()} does for the object it makes.
     *
     * @return the handle of a new, empty record; prefer {@link #create()}
     */
    public static native long onig_syntax_new();

    /**
     * Copies this syntax into a new record of the caller's own.
     *
     * @return a new record holding a copy of this syntax; prefer {@link #copy()}
     */
    public native OnigSyntaxType onig_copy_syntax();

    /** Releases a record of the caller's own; does nothing for a built-in syntax. */
    public native void free();

    /**
     * Replaces this record's first operator set; a built-in syntax stays as it is.
     *
     * @param op the first operator set, {@code ONIG_SYN_OP_*} bits as in the engine's header
     */
    public native void onig_set_syntax_op(int op);

    /**
     * Replaces this record's second operator set; a built-in syntax stays as it is.
     *
     * @param op2 the second operator set, {@code ONIG_SYN_OP2_*} bits
     */
    public native void onig_set_syntax_op2(int op2);

    /**
     * Replaces this record's behaviour set; a built-in syntax stays as it is.
     *
     * @param behavior the behaviour set, {@code ONIG_SYN_*} bits
     */
    public native void onig_set_syntax_behavior(int behavior);

    /**
     * Replaces the options this record turns on in every pattern read with it; a built-in syntax stays as it
     * is.
     *
     * @param options the options the syntax turns on, {@code ONIG_OPTION_*} bits
     */
    public native void onig_set_syntax_options(int options);

    /**
     * The first operator set: which constructs the syntax reads as operators.
     *
     * @return the first operator set
     */
    public native int onig_get_syntax_op();

    /**
     * The second operator set: more constructs the syntax reads as operators.
     *
     * @return the second operator set
     */
    public native int onig_get_syntax_op2();

    /**
     * The behaviour set, {@code ONIG_SYN_*} bits: how the syntax reads the constructs its operators allow.
     *
     * @return the behaviour set
     */
    public native int onig_get_syntax_behavior();

    /**
     * The {@code ONIG_OPTION_*} options every pattern read with this syntax gets besides its own.
     *
     * @return the options the syntax turns on
     */
    public native int onig_get_syntax_options();

    /**
     * Sets the character that plays a meta character's part in this record, read where the record has
     * {@link #ONIG_SYN_OP_VARIABLE_META_CHARACTERS}; a built-in syntax stays as it is.
     *
     * @param kind one of the {@code ONIG_META_CHAR_*} kinds
     * @param codePoint the character, or the engine's ONIG_INEFFECTIVE_META_CHAR
     * @return 0, or the engine's negative error code
     */
    public native int onig_set_meta_char(int kind, int codePoint);

    /**
     * Makes {@code syntax} the engine-wide default, as {@link #setDefault} does.
     *
     * @param syntax the syntax, or null for the engine's own default
     * @return 0
     */
    public static native int onig_set_default_syntax(OnigSyntaxType syntax);
}
