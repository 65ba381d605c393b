package vexmar.grok;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.IOException;
import java.net.URL;
import java.net.URLClassLoader;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.List;
import java.util.Map;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

/** Reading definitions, merging libraries, and the faults a library can hold, each named with its definition and line. */
class GrokLibraryTest {
    private static final String FILE = String.join("\n",
            "# numbers",
            "",
            "DIGITS [0-9]+",
            "\tPAIR\t%{DIGITS:a}-%{DIGITS:b}   ",
            "LOOP_A x%{LOOP_B}",
            "LOOP_B y%{LOOP_C}",
            "LOOP_C z%{LOOP_A}",
            "SELF %{SELF}",
            "BROKEN %{DIGITS} %{NOWHERE:n}",
            "BADTYPE %{DIGITS:n:integer}",
            "DIGITS \\d+");

    @Test
    void readsTheLineFormatFromStringsFilesAndResources(@TempDir Path dir) throws IOException {
        GrokLibrary fromString = GrokLibrary.parse(FILE, "numbers.grok");
        Path file = dir.resolve("numbers.grok");
        Files.writeString(file, FILE.replace("\n", "\r\n"), StandardCharsets.UTF_8);
        Path resources = Files.createDirectories(dir.resolve("res/pats"));
        Files.writeString(resources.resolve("numbers.grok"), FILE, StandardCharsets.UTF_8);
        GrokLibrary fromFile = GrokLibrary.load(file);
        GrokLibrary fromResource;
        try (URLClassLoader loader = new URLClassLoader(new URL[] {dir.resolve("res").toUri().toURL()}, null)) {
            fromResource = GrokLibrary.loadResource(loader, "pats/numbers.grok");
            assertThrows(IOException.class, () -> GrokLibrary.loadResource(loader, "pats/none.grok"));
        }
        for (GrokLibrary library : List.of(fromString, fromFile, fromResource)) {
            assertEquals(List.of("PAIR", "LOOP_A", "LOOP_B", "LOOP_C", "SELF", "BROKEN", "BADTYPE", "DIGITS"),
                    List.copyOf(library.names()));
            // The later definition of a name wins; the pattern keeps its trailing blanks, not its line ending.
            assertEquals("\\d+", library.pattern("DIGITS"));
            assertEquals("%{DIGITS:a}-%{DIGITS:b}   ", library.pattern("PAIR"));
            assertNull(library.pattern("NOWHERE"));
            try (Grok grok = library.compile("%{PAIR}")) {
                assertEquals(Map.of("a", "12", "b", "345"), grok.parse("x 12-345   y"));
            }
        }
    }

    @Test
    void mergesWithTheLaterLibraryWinning() {
        GrokLibrary base = GrokLibrary.parse("A a+\nB %{A:x}b", "base");
        GrokLibrary merged = base.merge(GrokLibrary.parse("A c+", "later")).with("C", "%{B}!");
        assertEquals("a+", base.pattern("A"), "merging leaves the libraries as they were");
        assertEquals(List.of("B", "A", "C"), List.copyOf(merged.names()));
        try (Grok grok = merged.compile("%{C}")) {
            assertEquals(Map.of("x", "ccc"), grok.parse("aaa cccb!"));
        }
        assertTrue(GrokLibrary.empty().names().isEmpty());
        assertThrows(GrokException.class, () -> base.with("not a name", "x"));
    }

    /** The fault, the definition named and its line, for a reference in a definition or in the expression. */
    @Test
    void reportsUnknownAndRecursiveReferencesWithTheDefinitionAndItsLine() {
        GrokLibrary library = GrokLibrary.parse(FILE, "numbers.grok");
        Object[][] cases = {
            // expression, message part, definition, line
            {"%{BROKEN}", "unknown pattern NOWHERE", "BROKEN", 9},
            {"%{LOOP_B}", "recursive reference: LOOP_B -> LOOP_C -> LOOP_A -> LOOP_B", "LOOP_A", 5},
            {"%{SELF}", "recursive reference: SELF -> SELF", "SELF", 8},
            {"%{BADTYPE}", "unknown type 'integer'", "BADTYPE", 10},
            {"%{PAIR} %{MISSING:m}", "unknown pattern MISSING", null, 0},
            {"%{DIGITS:n:int:long}", "a field name cannot hold ':'", null, 0},
            {"%{DIGITS:}", "no field name", null, 0},
        };
        for (Object[] c : cases) {
            GrokException e = assertThrows(GrokException.class, () -> library.compile((String) c[0]), (String) c[0]);
            assertTrue(e.getMessage().contains((String) c[1]), e.getMessage());
            assertEquals(c[2], e.definition(), e.getMessage());
            assertEquals(c[3], e.line(), e.getMessage());
            if (c[2] != null) {
                assertEquals("numbers.grok", e.source());
                assertTrue(e.getMessage().endsWith("(in definition " + c[2] + ", numbers.grok:" + c[3] + ")"),
                        e.getMessage());
            }
        }
        // validate() finds the first bad definition in the order they were defined.
        GrokException first = assertThrows(GrokException.class, library::validate);
        assertEquals("LOOP_C", first.definition(), first.getMessage());
        GrokLibrary.builtin().validate();
    }

    @Test
    void refusesMalformedLinesWithTheirNumber() {
        GrokException noPattern = assertThrows(GrokException.class, () -> GrokLibrary.parse("A a\nB   \n", "f"));
        assertEquals(2, noPattern.line());
        assertEquals("B", noPattern.definition());
        GrokException badName = assertThrows(GrokException.class, () -> GrokLibrary.parse("\n\nA-B x", "f"));
        assertEquals(3, badName.line());
        assertTrue(badName.getMessage().contains("f:3"), badName.getMessage());
    }

    @Test
    void boundsExpansionsThatGrowWithoutEnd() {
        // Each level doubles the one below: 2^40 copies of "a".
        StringBuilder text = new StringBuilder("L0 a\n");
        for (int i = 1; i <= 40; i++) {
            text.append("L").append(i).append(" %{L").append(i - 1).append("}%{L").append(i - 1).append("}\n");
        }
        GrokLibrary doubling = GrokLibrary.parse(text.toString(), "doubling");
        GrokException tooLong = assertThrows(GrokException.class, () -> doubling.compile("%{L40}"));
        assertTrue(tooLong.getMessage().contains("longer than"), tooLong.getMessage());
        // A chain deeper than the expander follows.
        StringBuilder chain = new StringBuilder("C0 a\n");
        for (int i = 1; i <= 5000; i++) {
            chain.append("C").append(i).append(" %{C").append(i - 1).append("}\n");
        }
        GrokException tooDeep = assertThrows(GrokException.class,
                () -> GrokLibrary.parse(chain.toString(), "chain").compile("%{C5000}"));
        assertTrue(tooDeep.getMessage().contains("deeper than"), tooDeep.getMessage());
    }

    @Test
    void reportsAnExpansionTheEngineRefuses() {
        GrokLibrary library = GrokLibrary.parse("OPEN (a\nOK b", "f");
        GrokException e = assertThrows(GrokException.class, () -> library.compile(List.of("%{OK}", "%{OPEN}")));
        assertTrue(e.getMessage().contains("%{OPEN}"), e.getMessage());
        assertTrue(e.getCause() instanceof vexmar.OnigException, String.valueOf(e.getCause()));
        assertThrows(IllegalArgumentException.class, () -> library.compile(List.of()));
    }
}
