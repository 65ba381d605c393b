package vexmar;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assumptions.assumeTrue;
import static org.junit.jupiter.params.provider.Arguments.arguments;
import static vexmar.Fixtures.assertInvalidHandle;

import java.nio.ByteOrder;
import java.util.ArrayList;
import java.util.function.Consumer;
import java.util.function.LongSupplier;
import java.util.function.Supplier;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

class BindingCoreTest {
    private static final int[] NO_ARGS = {};

    private static OnigRegex releasedRegex() {
        OnigRegex regex = OnigRegex.compile("a(b)");
        regex.onig_free();
        return regex;
    }

    private static OnigSyntaxType releasedRecord() {
        OnigSyntaxType record = OnigSyntaxType.create();
        record.free();
        return record;
    }

    @Test
    void encodingFollowsTheMachinesByteOrder() {
        assertEquals(ByteOrder.nativeOrder() == ByteOrder.LITTLE_ENDIAN, OnigRegex.useUnicodeLittleUnmarked());
    }

    @Test
    void versionIsTheEnginesOwn() {
        assertTrue(OnigRegex.onig_version().matches("\\d+\\.\\d+\\.\\d+"), OnigRegex.onig_version());
    }

    @Test
    void releasedObjectRaisesInvalidHandle() {
        OnigRegion region = new OnigRegion();
        assertNotEquals(0, region.handle);
        region.onig_region_free(1);
        assertEquals(0, region.handle);
        IllegalStateException e = assertThrows(IllegalStateException.class, region::count);
        assertEquals("handle is invalid", e.getMessage());
        assertThrows(IllegalStateException.class, () -> region.onig_region_free(1));
    }

    static Stream<Arguments> nativesOfReleasedObjects() {
        String regex = "released pattern";
        String uncompiled = "uncompiled pattern";
        String record = "released record";
        return Stream.of(
                arguments("OnigRegex", "onig_free", 'V', NO_ARGS, 0L, regex),
                arguments("OnigRegex", "onig_free", 'V', NO_ARGS, 0L, uncompiled),
                arguments("OnigRegex", "onig_number_of_names", 'I', NO_ARGS, -1L, regex),
                arguments("OnigRegex", "onig_number_of_captures", 'I', NO_ARGS, -1L, regex),
                arguments("OnigRegex", "onig_number_of_captures", 'I', NO_ARGS, -1L, uncompiled),
                arguments("OnigRegex", "onig_number_of_capture_histories", 'I', NO_ARGS, -1L, regex),
                arguments("OnigRegex", "onig_get_options", 'I', NO_ARGS, -1L, regex),
                arguments("OnigRegex", "onig_get_case_fold_flag", 'I', NO_ARGS, -1L, regex),
                arguments("OnigRegex", "onig_noname_group_capture_is_active", 'Z', NO_ARGS, 0L, regex),
                arguments("OnigSyntaxType", "isBuiltIn", 'Z', NO_ARGS, 0L, record),
                arguments("OnigSyntaxType", "free", 'V', NO_ARGS, 0L, record),
                arguments("OnigSyntaxType", "onig_get_syntax_op", 'I', NO_ARGS, 0L, record),
                arguments("OnigSyntaxType", "onig_get_syntax_op2", 'I', NO_ARGS, 0L, record),
                arguments("OnigSyntaxType", "onig_get_syntax_behavior", 'I', NO_ARGS, 0L, record),
                arguments("OnigSyntaxType", "onig_get_syntax_options", 'I', NO_ARGS, 0L, record),
                arguments("OnigSyntaxType", "onig_set_syntax_op", 'V', new int[] {7}, 0L, record),
                arguments("OnigSyntaxType", "onig_set_syntax_op2", 'V', new int[] {7}, 0L, record),
                arguments("OnigSyntaxType", "onig_set_syntax_behavior", 'V', new int[] {7}, 0L, record),
                arguments("OnigSyntaxType", "onig_set_syntax_options", 'V', new int[] {7}, 0L, record),
                arguments("OnigSyntaxType", "onig_set_meta_char", 'I', new int[] {1, '%'}, 0L, record));
    }

    @ParameterizedTest(name = "{0}.{1}, {5}")
    @MethodSource("nativesOfReleasedObjects")
    void nativeOfAReleasedObjectRaisesInvalidHandleAndGivesTheNeutralValue(String cls, String method, char result,
            int[] args, long neutral, String receiver) {
        OnigHandle object = switch (receiver) {
            case "released pattern" -> releasedRegex();
            case "uncompiled pattern" -> new OnigRegex();
            default -> releasedRecord();
        };
        DirectCalls.Outcome<Long> outcome = DirectCalls.call(cls, method, result, object, args);
        assertInvalidHandle(outcome.thrown);
        assertEquals(neutral, outcome.value);
        assertEquals(0, object.handle);
    }

    @Test
    void copyOfAReleasedRecordIsNullWithInvalidHandle() {
        DirectCalls.Outcome<Object> outcome =
                DirectCalls.callForObject("OnigSyntaxType", "onig_copy_syntax", releasedRecord());
        assertInvalidHandle(outcome.thrown);
        assertNull(outcome.value);
    }

    static Stream<Arguments> usesOfAPattern() {
        return Stream.of(
                arguments("onig_search", (Consumer<OnigRegex>) r -> r.onig_search("ab", 2, 0, 2, null, 0)),
                arguments("onig_match", (Consumer<OnigRegex>) r -> r.onig_match("ab", 2, 0, null, 0)),
                arguments("onig_split", (Consumer<OnigRegex>) r -> r.onig_split("ab", 0, 0, new ArrayList<>())),
                arguments("onig_foreach_name", (Consumer<OnigRegex>) r -> r.onig_foreach_name((n, g, x) -> 0)),
                arguments("onig_name_to_group_numbers", (Consumer<OnigRegex>) r -> r.onig_name_to_group_numbers("n")),
                arguments("onig_name_to_backref_number",
                        (Consumer<OnigRegex>) r -> r.onig_name_to_backref_number("n", null)));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("usesOfAPattern")
    void everyUseOfAReleasedPatternRaisesInvalidHandle(String name, Consumer<OnigRegex> use) {
        OnigRegex regex = releasedRegex();
        assertInvalidHandle(assertThrows(IllegalStateException.class, () -> use.accept(regex)));
    }

    static Stream<Arguments> releases() {
        return Stream.of(
                arguments("OnigRegex.onig_free", (Supplier<OnigHandle>) () -> OnigRegex.compile("a"),
                        (Consumer<OnigHandle>) h -> ((OnigRegex) h).onig_free()),
                arguments("OnigSyntaxType.free", (Supplier<OnigHandle>) OnigSyntaxType::create,
                        (Consumer<OnigHandle>) h -> ((OnigSyntaxType) h).free()),
                arguments("OnigSyntaxType.free of a copy", (Supplier<OnigHandle>) () -> OnigSyntaxType.PERL.copy(),
                        (Consumer<OnigHandle>) h -> ((OnigSyntaxType) h).free()));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("releases")
    void secondReleaseRaisesInvalidHandle(String name, Supplier<OnigHandle> make, Consumer<OnigHandle> release) {
        OnigHandle object = make.get();
        assertNotEquals(0, object.handle);
        release.accept(object);
        assertEquals(0, object.handle);
        assertInvalidHandle(assertThrows(IllegalStateException.class, () -> release.accept(object)));
        assertEquals(0, object.handle);
    }

    @Test
    void uncompiledPatternAsReceiverOfTheCompilersRaisesNothing() {
        OnigRegex plain = new OnigRegex();
        OnigRegex deluxe = new OnigRegex();
        assertEquals(0, plain.handle);
        DirectCalls.Outcome<Integer> viaNew = DirectCalls.onigNew(plain, "a+", 0, OnigSyntaxType.RUBY, null);
        DirectCalls.Outcome<Integer> viaDeluxe = DirectCalls.onigNewDeluxe(deluxe, "a+", 0, OnigSyntaxType.RUBY,
                OnigRegex.ONIGENC_CASE_FOLD_MIN, null);
        try {
            assertNull(viaNew.thrown);
            assertEquals(OnigRegex.ONIG_NORMAL, viaNew.value);
            assertNotEquals(0, plain.handle);
            assertNull(viaDeluxe.thrown);
            assertEquals(OnigRegex.ONIG_NORMAL, viaDeluxe.value);
            assertNotEquals(0, deluxe.handle);
        } finally {
            plain.close();
            deluxe.close();
        }
    }

    static Stream<Arguments> engineSyntaxes() {
        return Stream.of(
                arguments("ASIS", (LongSupplier) OnigRegex::ONIG_SYNTAX_ASIS),
                arguments("PosixBasic", (LongSupplier) OnigRegex::ONIG_SYNTAX_POSIX_BASIC),
                arguments("PosixExtended", (LongSupplier) OnigRegex::ONIG_SYNTAX_POSIX_EXTENDED),
                arguments("Emacs", (LongSupplier) OnigRegex::ONIG_SYNTAX_EMACS),
                arguments("Grep", (LongSupplier) OnigRegex::ONIG_SYNTAX_GREP),
                arguments("GnuRegex", (LongSupplier) OnigRegex::ONIG_SYNTAX_GNU_REGEX),
                arguments("Java", (LongSupplier) OnigRegex::ONIG_SYNTAX_JAVA),
                arguments("Perl", (LongSupplier) OnigRegex::ONIG_SYNTAX_PERL),
                arguments("Perl_NG", (LongSupplier) OnigRegex::ONIG_SYNTAX_PERL_NG),
                arguments("Ruby", (LongSupplier) OnigRegex::ONIG_SYNTAX_RUBY));
    }

    /**
     * With 64-bit pointers the pointer fills the whole handle: Java sees the address itself, the one
     * the test helper sees when both use one engine.
     */
    @ParameterizedTest(name = "OnigSyntax{0}")
    @MethodSource("engineSyntaxes")
    void handleOfABuiltInSyntaxIsItsAddress(String engineName, LongSupplier handle) {
        assumeTrue("64".equals(System.getProperty("sun.arch.data.model")), "64-bit build");
        TestEnvironment.assumeSharedEngine();
        long address = TestNatives.engineSyntaxAddress(engineName);
        assertNotEquals(0, address);
        assertEquals(address, handle.getAsLong());
    }

    @Test
    void handleOfARecordLeadsToTheRecord() {
        try (OnigSyntaxType record = OnigSyntaxType.create()) {
            record.onig_set_syntax_op2(0x8765_4321);
            record.onig_set_meta_char(OnigSyntaxType.ONIG_META_CHAR_ANYCHAR_ANYTIME, 0x1F600);
            int[] words = TestNatives.syntaxWords(record.handle);
            assertEquals(0x8765_4321, words[1]);
            assertEquals(0x1F600, words[9]);
        }
    }

    @Test
    void aRelativeLibraryPathIsResolvedAgainstTheWorkingFolder() throws Exception {
        java.nio.file.Path library = java.nio.file.Path.of(ChildJvm.property("vexmar.library.path")).toAbsolutePath();
        String relative = java.nio.file.Path.of("").toAbsolutePath().relativize(library).toString();
        assertFalse(java.nio.file.Path.of(relative).isAbsolute(), relative);
        // The later -D wins over the absolute path the launcher passes.
        ChildJvm child = ChildJvm.run(java.util.List.of("-Dvexmar.library.path=" + relative), ChildJvm.libraryClassPath(),
                LibraryPathMain.class.getName(), java.util.List.of(), 60).assertSucceeded();
        assertEquals(java.util.List.of("2"), child.linesStartingWith("count "), child::toString);
    }
}
