package vexmar;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertInstanceOf;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.params.provider.Arguments.arguments;

import java.util.ArrayList;
import java.util.Arrays;
import java.util.HashSet;
import java.util.List;
import java.util.Set;
import java.util.function.LongSupplier;
import java.util.function.ObjIntConsumer;
import java.util.function.ToIntFunction;
import java.util.stream.Stream;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.CsvSource;
import org.junit.jupiter.params.provider.MethodSource;

class SyntaxTypeTest {
    private static final int ONIG_SYN_OP_VARIABLE_META_CHARACTERS = 1;
    private static final int ONIGERR_INVALID_ARGUMENT = -30;

    /**
     * The engine's initial default as the library reports it before any test here changes it: where
     * the test helper has an engine of its own, the stand-in for the address of OnigSyntaxOniguruma.
     */
    private static final long INITIAL_DEFAULT = OnigRegex.ONIG_SYNTAX_DEFAULT();

    private final List<OnigSyntaxType> records = new ArrayList<>();

    /** The engine default is process-wide: every test leaves the engine's own default behind. */
    @AfterEach
    void restoreEngineDefaultThenFreeRecords() {
        OnigSyntaxType.onig_set_default_syntax(null);
        for (OnigSyntaxType record : records) {
            record.close();
        }
    }

    private OnigSyntaxType keep(OnigSyntaxType record) {
        records.add(record);
        return record;
    }

    private static long engineSyntax(String name) {
        long address = TestNatives.engineSyntaxAddress(name);
        assertNotEquals(0, address, name);
        return address;
    }

    /** OnigSyntaxOniguruma of the library's engine. */
    private static long engineDefault() {
        return TestEnvironment.sharedEngine() ? engineSyntax("Oniguruma") : INITIAL_DEFAULT;
    }

    private static int[] words(OnigSyntaxType syntax) {
        return TestNatives.syntaxWords(syntax.handle);
    }

    private static int compile(String pattern, OnigSyntaxType syntax) {
        OnigRegex regex = new OnigRegex();
        int result = regex.onig_new(pattern, OnigRegex.ONIG_OPTION_NONE, syntax, null);
        regex.close();
        return result;
    }

    static Stream<Arguments> builtIns() {
        return Stream.of(
                arguments("ASIS", (LongSupplier) OnigRegex::ONIG_SYNTAX_ASIS, OnigSyntaxType.ASIS),
                arguments("POSIX_BASIC", (LongSupplier) OnigRegex::ONIG_SYNTAX_POSIX_BASIC, OnigSyntaxType.POSIX_BASIC),
                arguments("POSIX_EXTENDED", (LongSupplier) OnigRegex::ONIG_SYNTAX_POSIX_EXTENDED,
                        OnigSyntaxType.POSIX_EXTENDED),
                arguments("EMACS", (LongSupplier) OnigRegex::ONIG_SYNTAX_EMACS, OnigSyntaxType.EMACS),
                arguments("GREP", (LongSupplier) OnigRegex::ONIG_SYNTAX_GREP, OnigSyntaxType.GREP),
                arguments("GNU_REGEX", (LongSupplier) OnigRegex::ONIG_SYNTAX_GNU_REGEX, OnigSyntaxType.GNU_REGEX),
                arguments("JAVA", (LongSupplier) OnigRegex::ONIG_SYNTAX_JAVA, OnigSyntaxType.JAVA),
                arguments("PERL", (LongSupplier) OnigRegex::ONIG_SYNTAX_PERL, OnigSyntaxType.PERL),
                arguments("PERL_NG", (LongSupplier) OnigRegex::ONIG_SYNTAX_PERL_NG, OnigSyntaxType.PERL_NG),
                arguments("RUBY", (LongSupplier) OnigRegex::ONIG_SYNTAX_RUBY, OnigSyntaxType.RUBY));
    }

    @Test
    void theTenBuiltInsAreDistinctAndStable() {
        Set<Long> handles = new HashSet<>();
        builtIns().forEach(a -> {
            LongSupplier natives = (LongSupplier) a.get()[1];
            long first = natives.getAsLong();
            assertNotEquals(0, first);
            assertEquals(first, natives.getAsLong(), a.get()[0].toString());
            handles.add(first);
        });
        assertEquals(10, handles.size());
        assertFalse(handles.contains(OnigRegex.ONIG_SYNTAX_DEFAULT()), "the engine's initial default is its own");
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("builtIns")
    void everyBuiltInIsBuiltIn(String name, LongSupplier natives, OnigSyntaxType constant) {
        assertEquals(natives.getAsLong(), constant.handle);
        assertTrue(constant.isBuiltIn());
        assertTrue(new OnigSyntaxType(natives.getAsLong()).isBuiltIn());
    }

    @Test
    void engineDefaultIsItsOwnSyntaxAndBuiltIn() {
        OnigSyntaxType engineDefault = OnigSyntaxType.defaultSyntax();
        assertTrue(engineDefault.isBuiltIn());
        TestEnvironment.assumeSharedEngine();
        assertEquals(engineSyntax("Oniguruma"), engineDefault.handle);
        assertTrue(new OnigSyntaxType(engineSyntax("Python")).isBuiltIn());
    }

    /**
     * The last, found by the test helper, is the library's only where both use one engine. Elsewhere
     * it is not made at all: the library would take the helper's own syntax for a record, and the
     * object's cleaner would free that static record once the object is collected.
     */
    static Stream<Arguments> engineOwnedSyntaxes() {
        Stream<Arguments> named = builtIns().map(a -> arguments(a.get()[0], a.get()[2], false));
        Stream<Arguments> own = Stream.of(arguments("engine default", OnigSyntaxType.defaultSyntax(), false));
        Stream<Arguments> helper = TestEnvironment.sharedEngine()
                ? Stream.of(arguments("OnigSyntaxPython", new OnigSyntaxType(engineSyntax("Python")), true))
                : Stream.empty();
        return Stream.concat(named, Stream.concat(own, helper));
    }

    // The test closes each syntax itself; JUnit's closing after a skipped invocation would free the
    // helper's own syntax where the library takes it for a record.
    @ParameterizedTest(name = "{0}", autoCloseArguments = false)
    @MethodSource("engineOwnedSyntaxes")
    void engineOwnedSyntaxIsReadableButNeverModifiedOrFreed(String name, OnigSyntaxType syntax,
            boolean foundByTheHelper) {
        if (foundByTheHelper) {
            TestEnvironment.assumeSharedEngine();
        }
        long handle = syntax.handle;
        int[] before = words(syntax);
        assertEquals(before[0], syntax.onig_get_syntax_op());
        assertEquals(before[1], syntax.onig_get_syntax_op2());
        assertEquals(before[2], syntax.onig_get_syntax_behavior());
        assertEquals(before[3], syntax.onig_get_syntax_options());

        syntax.onig_set_syntax_op(~before[0]);
        syntax.onig_set_syntax_op2(~before[1]);
        syntax.onig_set_syntax_behavior(~before[2]);
        syntax.onig_set_syntax_options(~before[3]);
        for (int kind = 0; kind < 6; kind++) {
            assertEquals(0, syntax.onig_set_meta_char(kind, '#'));
        }
        syntax.free();
        syntax.close();

        assertEquals(handle, syntax.handle);
        assertArrayEquals(before, words(syntax));
        assertTrue(syntax.isBuiltIn());
        assertEquals(OnigRegex.ONIG_NORMAL, compile("a(b)c", syntax));
    }

    @Test
    void defaultFollowsABuiltInMadeDefault() {
        assertEquals(0, OnigSyntaxType.setDefault(OnigSyntaxType.PERL));
        assertEquals(OnigRegex.ONIG_SYNTAX_PERL(), OnigRegex.ONIG_SYNTAX_DEFAULT());
        assertTrue(OnigSyntaxType.defaultSyntax().isBuiltIn());
    }

    @Test
    void defaultFollowsARecordMadeDefault() {
        OnigSyntaxType record = keep(OnigSyntaxType.RUBY.copy());
        assertEquals(0, OnigSyntaxType.setDefault(record));
        assertEquals(record.handle, OnigRegex.ONIG_SYNTAX_DEFAULT());
        OnigSyntaxType viaDefault = OnigSyntaxType.defaultSyntax();
        assertFalse(viaDefault.isBuiltIn());

        assertEquals(0, OnigSyntaxType.setDefault(null));
        assertEquals(engineDefault(), OnigRegex.ONIG_SYNTAX_DEFAULT());
    }

    @Test
    void nullDefaultRestoresTheEnginesOwn() {
        OnigSyntaxType.setDefault(OnigSyntaxType.JAVA);
        DirectCalls.Outcome<Integer> outcome = DirectCalls.onigSetDefaultSyntax(null);
        assertNull(outcome.thrown);
        assertEquals(0, outcome.value);
        assertEquals(engineDefault(), OnigRegex.ONIG_SYNTAX_DEFAULT());
    }

    @Test
    void releasedDefaultRaisesAndSetsTheDefaultAsForNull() {
        OnigSyntaxType released = OnigSyntaxType.create();
        released.free();
        OnigSyntaxType.setDefault(OnigSyntaxType.JAVA);
        DirectCalls.Outcome<Integer> outcome = DirectCalls.onigSetDefaultSyntax(released);
        IllegalStateException e = assertInstanceOf(IllegalStateException.class, outcome.thrown);
        assertEquals("handle is invalid", e.getMessage());
        assertEquals(0, outcome.value);
        assertEquals(engineDefault(), OnigRegex.ONIG_SYNTAX_DEFAULT());

        OnigSyntaxType.setDefault(OnigSyntaxType.JAVA);
        assertThrows(IllegalStateException.class, () -> OnigSyntaxType.setDefault(released));
        assertEquals(engineDefault(), OnigRegex.ONIG_SYNTAX_DEFAULT());
    }

    @Test
    void newRecordIsAllZeroAndItsOwn() {
        OnigSyntaxType first = keep(OnigSyntaxType.create());
        OnigSyntaxType second = keep(OnigSyntaxType.create());
        assertNotEquals(0, first.handle);
        assertNotEquals(first.handle, second.handle);
        assertArrayEquals(new int[10], words(first));
        assertEquals(0, first.onig_get_syntax_op());
        assertEquals(0, first.onig_get_syntax_op2());
        assertEquals(0, first.onig_get_syntax_behavior());
        assertEquals(0, first.onig_get_syntax_options());
        assertFalse(first.isBuiltIn());
    }

    static Stream<Arguments> accessors() {
        return Stream.of(
                arguments("op", 0, (ObjIntConsumer<OnigSyntaxType>) OnigSyntaxType::onig_set_syntax_op,
                        (ToIntFunction<OnigSyntaxType>) OnigSyntaxType::onig_get_syntax_op),
                arguments("op2", 1, (ObjIntConsumer<OnigSyntaxType>) OnigSyntaxType::onig_set_syntax_op2,
                        (ToIntFunction<OnigSyntaxType>) OnigSyntaxType::onig_get_syntax_op2),
                arguments("behavior", 2, (ObjIntConsumer<OnigSyntaxType>) OnigSyntaxType::onig_set_syntax_behavior,
                        (ToIntFunction<OnigSyntaxType>) OnigSyntaxType::onig_get_syntax_behavior),
                arguments("options", 3, (ObjIntConsumer<OnigSyntaxType>) OnigSyntaxType::onig_set_syntax_options,
                        (ToIntFunction<OnigSyntaxType>) OnigSyntaxType::onig_get_syntax_options));
    }

    static Stream<Arguments> accessorsAndValues() {
        int[] values = {1, 0x1234_5678, 0x7FFF_FFFF, 0x8000_0000, 0xFFFF_FFFF, 0x8000_0001};
        return accessors().flatMap(a -> Arrays.stream(values)
                .mapToObj(v -> arguments(a.get()[0], a.get()[1], a.get()[2], a.get()[3], v)));
    }

    @ParameterizedTest(name = "{0} = {4}")
    @MethodSource("accessorsAndValues")
    void setterAndGetterKeepAll32Bits(String name, int word, ObjIntConsumer<OnigSyntaxType> set,
            ToIntFunction<OnigSyntaxType> get, int value) {
        OnigSyntaxType record = keep(OnigSyntaxType.create());
        set.accept(record, value);
        assertEquals(value, get.applyAsInt(record));
        int[] expected = new int[10];
        expected[word] = value;
        assertArrayEquals(expected, words(record), "only the " + name + " word changes");
    }

    @ParameterizedTest(name = "kind {0} = {1}")
    @CsvSource({"0, 92", "1, 46", "2, 42", "3, 63", "4, 43", "5, 1114111", "0, -1", "5, -2147483648"})
    void metaCharIsStoredInItsSlot(int kind, int codePoint) {
        OnigSyntaxType record = keep(OnigSyntaxType.create());
        assertEquals(0, record.onig_set_meta_char(kind, codePoint));
        int[] expected = new int[10];
        expected[4 + kind] = codePoint;
        assertArrayEquals(expected, words(record));
    }

    @ParameterizedTest(name = "kind {0}")
    @CsvSource({"6", "-1", "2147483647"})
    void unknownMetaCharKindGetsTheEnginesRefusal(int kind) {
        OnigSyntaxType record = keep(OnigSyntaxType.create());
        assertEquals(ONIGERR_INVALID_ARGUMENT, record.onig_set_meta_char(kind, '#'));
        assertArrayEquals(new int[10], words(record));
    }

    /** With variable meta characters on, the record's table decides what the parser treats as operators. */
    @ParameterizedTest(name = "kind {0} = ''{1}'': {2} -> {3}, in Ruby {4}")
    @CsvSource({
            "0, !, a!, -104, 0",
            "0, !, !(, 0, -117",
            "4, ~, ~, -113, 0",
            "1, %, %, 0, 0"})
    void metaCharsReachTheParser(int kind, char codePoint, String pattern, int result, int inRuby) {
        OnigSyntaxType record = keep(OnigSyntaxType.RUBY.copy());
        record.onig_set_syntax_op(record.onig_get_syntax_op() | ONIG_SYN_OP_VARIABLE_META_CHARACTERS);
        assertEquals(0, record.onig_set_meta_char(kind, codePoint));
        assertEquals(result, compile(pattern, record));
        assertEquals(inRuby, compile(pattern, OnigSyntaxType.RUBY));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("builtIns")
    void copyOfABuiltInIsAnOrdinaryRecord(String name, LongSupplier natives, OnigSyntaxType builtIn) {
        int[] original = words(builtIn);
        OnigSyntaxType copy = keep(builtIn.copy());
        assertNotEquals(0, copy.handle);
        assertNotEquals(builtIn.handle, copy.handle);
        assertArrayEquals(original, words(copy));
        assertEquals(builtIn.onig_get_syntax_op(), copy.onig_get_syntax_op());
        assertEquals(builtIn.onig_get_syntax_op2(), copy.onig_get_syntax_op2());
        assertEquals(builtIn.onig_get_syntax_behavior(), copy.onig_get_syntax_behavior());
        assertEquals(builtIn.onig_get_syntax_options(), copy.onig_get_syntax_options());
        assertFalse(copy.isBuiltIn());

        copy.onig_set_syntax_op(0x8000_0001);
        copy.onig_set_syntax_options(~original[3]);
        assertEquals(0, copy.onig_set_meta_char(OnigSyntaxType.ONIG_META_CHAR_ANYCHAR, '%'));
        assertEquals(0x8000_0001, copy.onig_get_syntax_op());
        assertEquals(~original[3], copy.onig_get_syntax_options());
        assertArrayEquals(original, words(builtIn), "the built-in syntax is unchanged");

        copy.free();
        assertEquals(0, copy.handle);
        assertArrayEquals(original, words(builtIn));
    }

    @Test
    void copyOfARecordCopiesAllTenWords() {
        OnigSyntaxType record = keep(OnigSyntaxType.create());
        record.onig_set_syntax_op(0x8000_0003);
        record.onig_set_syntax_op2(5);
        record.onig_set_syntax_behavior(-7);
        record.onig_set_syntax_options(0x4000_0000);
        for (int kind = 0; kind < 6; kind++) {
            record.onig_set_meta_char(kind, 'a' + kind);
        }
        int[] original = words(record);
        OnigSyntaxType copy = keep(record.copy());
        OnigSyntaxType again = keep(record.onig_copy_syntax());
        assertNotEquals(copy.handle, again.handle);
        assertArrayEquals(original, words(copy));
        assertArrayEquals(original, words(again));

        copy.onig_set_syntax_behavior(0);
        assertEquals(-7, record.onig_get_syntax_behavior());
    }

    @Test
    void freedRecordRefusesFurtherUse() {
        OnigSyntaxType record = OnigSyntaxType.create();
        record.free();
        assertEquals(0, record.handle);
        assertThrows(IllegalStateException.class, record::isBuiltIn);
        assertThrows(IllegalStateException.class, record::free);
        assertThrows(IllegalStateException.class, record::copy);
        assertThrows(IllegalStateException.class, () -> record.onig_set_syntax_op(1));
        assertThrows(IllegalStateException.class, record::onig_get_syntax_op);
    }

    @Test
    void closeFreesARecordOnceAndLeavesBuiltInsAlone() {
        OnigSyntaxType record = OnigSyntaxType.create();
        record.close();
        assertEquals(0, record.handle);
        record.close();
        assertEquals(0, record.handle);

        long ruby = OnigSyntaxType.RUBY.handle;
        OnigSyntaxType.RUBY.close();
        assertEquals(ruby, OnigSyntaxType.RUBY.handle);
    }

    @Test
    void compilerUsesTheRecordsBits() {
        OnigSyntaxType empty = keep(OnigSyntaxType.create());
        assertEquals(OnigRegex.ONIG_NORMAL, compile("a(b", empty), "no operator is enabled: '(' is literal");
        assertEquals(-117, compile("a(b", OnigSyntaxType.RUBY));
        OnigSyntaxType copy = keep(OnigSyntaxType.RUBY.copy());
        assertEquals(-117, compile("a(b", copy));
    }
}
