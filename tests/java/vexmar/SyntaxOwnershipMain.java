package vexmar;

/**
 * Child-JVM main for releasing a syntax record that is the engine's default, which frees it twice
 * or leaves the engine pointing at freed memory where the default has a second owner. Arguments:
 * how the record is made ({@code copy}: of Ruby syntax, {@code create}: empty) and which object is
 * closed first ({@code default-first}: the one defaultSyntax() returned, {@code record-first}).
 *
 * <p>Makes the record the default, closes both objects, each twice, then prints "record-valid B",
 * "default-valid B", "record-native MESSAGE" for a native called on the closed record, "default
 * built-in B" for the engine's default now, "compile R" for "a(b" compiled with it, and "done".
 */
public final class SyntaxOwnershipMain {
    private SyntaxOwnershipMain() {
    }

    public static void main(String[] args) {
        OnigSyntaxType record = args[0].equals("copy") ? OnigSyntaxType.RUBY.copy() : OnigSyntaxType.create();
        OnigSyntaxType.setDefault(record);
        OnigSyntaxType viaDefault = OnigSyntaxType.defaultSyntax();
        OnigSyntaxType first = args[1].equals("default-first") ? viaDefault : record;
        OnigSyntaxType second = first == record ? viaDefault : record;
        first.close();
        second.close();
        first.close();
        second.close();
        System.out.println("record-valid " + record.isValid());
        System.out.println("default-valid " + viaDefault.isValid());
        try {
            record.onig_get_syntax_op();
            System.out.println("record-native returned");
        } catch (IllegalStateException e) {
            System.out.println("record-native " + e.getMessage());
        }
        OnigSyntaxType now = OnigSyntaxType.defaultSyntax();
        System.out.println("default built-in " + now.isBuiltIn());
        try (OnigRegex regex = new OnigRegex()) {
            System.out.println("compile " + regex.onig_new("a(b", OnigRegex.ONIG_OPTION_NONE, now, null));
        }
        OnigSyntaxType.setDefault(null);
        System.out.println("done");
    }
}
