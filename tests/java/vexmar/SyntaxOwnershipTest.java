package vexmar;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertSame;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.util.List;
import java.util.function.Supplier;
import java.util.stream.Collectors;
import java.util.stream.Stream;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * Who owns a syntax record: the object that made it, and nobody else. The engine's default syntax
 * is handed out as that same object, never as a second one that could free it again, and a pattern
 * compiled with a record needs the record no longer than the compile.
 */
class SyntaxOwnershipTest extends TrackedResources {
    /** The default is process-wide: every test leaves the engine's own default behind. */
    @AfterEach
    void restoreTheEnginesDefault() {
        OnigSyntaxType.setDefault(null);
    }

    static Stream<Arguments> records() {
        return Stream.of(
                Arguments.of("copy of Ruby", (Supplier<OnigSyntaxType>) OnigSyntaxType.RUBY::copy),
                Arguments.of("new record", (Supplier<OnigSyntaxType>) OnigSyntaxType::create));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("records")
    void theDefaultIsTheRecordMadeDefault(String name, Supplier<OnigSyntaxType> make) {
        OnigSyntaxType record = keep(make.get());
        assertEquals(0, OnigSyntaxType.setDefault(record));
        assertSame(record, OnigSyntaxType.defaultSyntax());
        assertSame(record, OnigSyntaxType.defaultSyntax());
    }

    static Stream<Arguments> builtIns() {
        return Stream.of(
                Arguments.of("ASIS", OnigSyntaxType.ASIS),
                Arguments.of("POSIX_BASIC", OnigSyntaxType.POSIX_BASIC),
                Arguments.of("POSIX_EXTENDED", OnigSyntaxType.POSIX_EXTENDED),
                Arguments.of("EMACS", OnigSyntaxType.EMACS),
                Arguments.of("GREP", OnigSyntaxType.GREP),
                Arguments.of("GNU_REGEX", OnigSyntaxType.GNU_REGEX),
                Arguments.of("JAVA", OnigSyntaxType.JAVA),
                Arguments.of("PERL", OnigSyntaxType.PERL),
                Arguments.of("PERL_NG", OnigSyntaxType.PERL_NG),
                Arguments.of("RUBY", OnigSyntaxType.RUBY));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("builtIns")
    void theDefaultIsTheBuiltInConstantMadeDefault(String name, OnigSyntaxType builtIn) {
        assertEquals(0, OnigSyntaxType.setDefault(builtIn));
        assertSame(builtIn, OnigSyntaxType.defaultSyntax());
        // After a record, too: the constant, not an object of the record's making.
        OnigSyntaxType record = keep(OnigSyntaxType.RUBY.copy());
        OnigSyntaxType.setDefault(record);
        OnigSyntaxType.setDefault(builtIn);
        assertSame(builtIn, OnigSyntaxType.defaultSyntax());
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("records")
    void closingTheDefaultRecordPutsABuiltInInItsPlace(String name, Supplier<OnigSyntaxType> make) {
        OnigSyntaxType record = make.get();
        OnigSyntaxType.setDefault(record);
        long freed = record.handle;
        record.close();
        assertNotEquals(freed, OnigRegex.ONIG_SYNTAX_DEFAULT(), "the engine's default is the freed record");
        assertTrue(OnigSyntaxType.defaultSyntax().isBuiltIn());
    }

    @Test
    void closingARecordThatIsNoLongerTheDefaultLeavesTheDefault() {
        OnigSyntaxType record = OnigSyntaxType.RUBY.copy();
        OnigSyntaxType.setDefault(record);
        OnigSyntaxType.setDefault(OnigSyntaxType.PERL);
        record.close();
        assertSame(OnigSyntaxType.PERL, OnigSyntaxType.defaultSyntax());
    }

    static Stream<Arguments> closingOrders() {
        return Stream.of("copy", "create").flatMap(record -> Stream.of("default-first", "record-first")
                .map(order -> Arguments.of(record, order)));
    }

    /** A second owner would free the record twice: run in a child JVM, where that crash fails the test. */
    @ParameterizedTest(name = "{0}, {1}")
    @MethodSource("closingOrders")
    void closingTheDefaultAndItsRecordFreesOnce(String record, String order) throws Exception {
        ChildJvm child = ChildJvm.run(ChildJvm.libraryClassPath(), SyntaxOwnershipMain.class.getName(), record, order)
                .assertSucceeded();
        assertEquals(List.of("false"), child.linesStartingWith("record-valid "), child::toString);
        assertEquals(List.of("false"), child.linesStartingWith("default-valid "), child::toString);
        assertEquals(List.of("handle is invalid"), child.linesStartingWith("record-native "), child::toString);
        assertEquals(List.of("true"), child.linesStartingWith("default built-in "), child::toString);
        // Every built-in syntax with groups refuses an unclosed one; an empty record takes '(' literally.
        assertEquals(List.of("-117"), child.linesStartingWith("compile "), child::toString);
        assertEquals(List.of(""), child.linesStartingWith("done"), child::toString);
    }

    // A pattern compiled with a record

    /**
     * What a pattern answers, through every path that may look at its syntax; a path that throws
     * answers with its exception, so that the others still show.
     */
    private static String answers(OnigRegex regex, String subject) {
        try (OnigRegion region = new OnigRegion()) {
            StringBuilder sb = new StringBuilder();
            answer(sb, "search", () -> regex.onig_search(subject, subject.length(), 0, subject.length(), region, 0));
            answer(sb, "tree", () -> region.getNode() == null ? "none" : describe(region.getNode()));
            answer(sb, "walk", () -> {
                StringBuilder walk = new StringBuilder();
                region.onig_capture_tree_traverse((g, b, e, l, at) -> {
                    walk.append('(').append(g).append(',').append(b).append(',').append(e).append(',').append(l)
                            .append(')');
                    return 0;
                }, OnigRegion.ONIG_TRAVERSE_CALLBACK_AT_FIRST);
                return walk;
            });
            answer(sb, "noname", regex::onig_noname_group_capture_is_active);
            answer(sb, "findAll", () -> regex.findAll(subject).stream().map(m -> {
                StringBuilder groups = new StringBuilder(m.start() + "-" + m.end());
                for (int g = 1; g <= m.groupCount(); g++) {
                    groups.append(',').append(m.group(g));
                }
                return groups.toString();
            }).collect(Collectors.joining(" ")));
            answer(sb, "count", () -> regex.count(subject));
            answer(sb, "split", () -> regex.split(subject, 0));
            return sb.toString();
        }
    }

    private static void answer(StringBuilder sb, String name, Supplier<Object> path) {
        sb.append(name).append(' ');
        try {
            sb.append(path.get());
        } catch (RuntimeException e) {
            sb.append("threw ").append(e);
        }
        sb.append(' ');
    }

    private static String describe(OnigCaptureTreeNode node) {
        StringBuilder sb = new StringBuilder().append(node.getGroup()).append(':').append(node.getBegin()).append('-')
                .append(node.getEnd());
        for (int i = 0; i < node.getChildCount(); i++) {
            sb.append(i == 0 ? "[" : " ").append(describe(node.child(i)));
        }
        return sb.append(node.getChildCount() > 0 ? "]" : "").toString();
    }

    /** Pattern, subject, and some of its answers that show the record's bits at work. */
    static Stream<Arguments> patternsOfARecord() {
        return Stream.of(
                // The region's tree is refreshed only where the pattern's syntax records history.
                Arguments.of("(?@(?@a)b)+", "xabab,ab", "tree 0:1-5[1:1-3[2:1-2] 1:3-5[2:3-4]] "),
                // Ruby syntax captures only named groups once there is one: (,) is no group.
                Arguments.of("(?<w>\\w+)(,)?", "ab,cd,ef", "noname false findAll 0-3,ab 3-6,cd 6-8,ef "));
    }

    @ParameterizedTest(name = "/{0}/")
    @MethodSource("patternsOfARecord")
    void aPatternAnswersAlikeAfterItsRecordIsClosed(String pattern, String subject, String recordShows) {
        OnigSyntaxType record = OnigSyntaxType.RUBY.copy();
        record.onig_set_syntax_op2(record.onig_get_syntax_op2() | OnigSyntaxType.ONIG_SYN_OP2_ATMARK_CAPTURE_HISTORY);
        OnigRegex used = keep(OnigRegex.compile(pattern, OnigRegex.ONIG_OPTION_NONE, record));
        // Scanned for the first time only after the close, when the bulk scans first look at the syntax.
        OnigRegex unused = keep(OnigRegex.compile(pattern, OnigRegex.ONIG_OPTION_NONE, record));
        String before = answers(used, subject);
        assertTrue(before.contains(recordShows), before);

        record.close();
        // Empty records of the same size take the freed memory, so that a pattern still reading it
        // finds neither the history bit nor Ruby's named-groups-only rule there.
        for (int i = 0; i < 16; i++) {
            keep(OnigSyntaxType.create());
        }

        assertEquals(before, answers(unused, subject), "a pattern first scanned after the close");
        assertEquals(before, answers(used, subject), "a pattern scanned before the close");
    }
}
