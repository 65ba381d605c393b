package vexmar.conformance;

import java.io.IOException;
import java.io.UncheckedIOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayDeque;
import java.util.ArrayList;
import java.util.Deque;
import java.util.HashMap;
import java.util.HashSet;
import java.util.List;
import java.util.Map;
import java.util.Set;

/**
 * Just enough of a C front end to read Oniguruma's test programs and headers: comments, line
 * splicing, conditional directives, object-like macros, tokens, string literals and integer
 * constant expressions. Anything it does not understand it reports rather than guesses.
 */
final class CSource {
    enum Kind { IDENT, NUMBER, STRING, CHAR, PUNCT }

    record Token(Kind kind, String text, int line) {
        boolean is(String s) {
            return text.equals(s) && kind != Kind.STRING && kind != Kind.CHAR;
        }

        @Override
        public String toString() {
            return text;
        }
    }

    /** Object-like macros: name to replacement tokens. Shared across the files read into one set. */
    static final class Macros {
        final Map<String, List<Token>> objects = new HashMap<>();
        final Set<String> functions = new HashSet<>();

        boolean defined(String name) {
            return objects.containsKey(name) || functions.contains(name);
        }
    }

    final String name;
    final List<Token> tokens;

    private CSource(String name, List<Token> tokens) {
        this.name = name;
        this.tokens = tokens;
    }

    /** Reads {@code file}, evaluating its directives against (and adding its #defines to) {@code macros}. */
    static CSource read(Path file, Macros macros) {
        String text;
        try {
            // ISO-8859-1 keeps every byte of a string literal as one char, whatever the encoding.
            text = new String(Files.readAllBytes(file), StandardCharsets.ISO_8859_1);
        } catch (IOException e) {
            throw new UncheckedIOException(e);
        }
        String name = file.getFileName().toString();
        return new CSource(name, lex(name, preprocess(name, stripComments(text), macros)));
    }

    // ---- phase 1: comments become spaces, newlines are kept so that line numbers stay true

    static String stripComments(String s) {
        StringBuilder out = new StringBuilder(s.length());
        int i = 0;
        int n = s.length();
        while (i < n) {
            char c = s.charAt(i);
            if (c == '"' || c == '\'') {
                int j = i + 1;
                while (j < n && s.charAt(j) != c && s.charAt(j) != '\n') {
                    j += s.charAt(j) == '\\' ? 2 : 1;
                }
                j = Math.min(j + 1, n);
                out.append(s, i, j);
                i = j;
            } else if (c == '/' && i + 1 < n && s.charAt(i + 1) == '/') {
                while (i < n && s.charAt(i) != '\n') {
                    i++;
                }
            } else if (c == '/' && i + 1 < n && s.charAt(i + 1) == '*') {
                int end = s.indexOf("*/", i + 2);
                if (end < 0) {
                    throw new IllegalArgumentException("unterminated comment");
                }
                for (int k = i; k < end + 2; k++) {
                    out.append(s.charAt(k) == '\n' ? '\n' : ' ');
                }
                i = end + 2;
            } else {
                out.append(c);
                i++;
            }
        }
        return out.toString();
    }

    // ---- phase 2: directives. Lines that are skipped or are directives become empty lines.

    private static String preprocess(String file, String text, Macros macros) {
        String[] lines = text.split("\n", -1);
        StringBuilder out = new StringBuilder(text.length());
        // Each level: is this branch active, has any branch of the group been taken, was the enclosing level active.
        Deque<boolean[]> stack = new ArrayDeque<>();
        for (int i = 0; i < lines.length; i++) {
            String line = lines[i];
            int first = i;
            if (line.stripLeading().startsWith("#")) {
                StringBuilder directive = new StringBuilder();
                while (line.endsWith("\\") && i + 1 < lines.length) {
                    directive.append(line, 0, line.length() - 1).append(' ');
                    line = lines[++i];
                }
                directive.append(line);
                directive(file, first + 1, directive.toString().stripLeading().substring(1).strip(), macros, stack);
                for (int k = first; k <= i; k++) {
                    out.append('\n');
                }
                continue;
            }
            boolean active = stack.isEmpty() || stack.peek()[0];
            out.append(active ? line : "").append('\n');
        }
        if (!stack.isEmpty()) {
            throw new IllegalArgumentException(file + ": unterminated #if");
        }
        return out.toString();
    }

    private static void directive(String file, int line, String d, Macros macros, Deque<boolean[]> stack) {
        String word = d.split("[\\s(]", 2)[0];
        String rest = d.substring(word.length()).strip();
        boolean outer = stack.isEmpty() || stack.peek()[0];
        switch (word) {
            case "ifdef", "ifndef" -> {
                boolean v = macros.defined(rest.split("\\s")[0]) == word.equals("ifdef");
                stack.push(new boolean[] {outer && v, v, outer});
            }
            case "if" -> {
                boolean v = outer && condition(file, line, rest, macros);
                stack.push(new boolean[] {outer && v, v, outer});
            }
            case "elif" -> {
                boolean[] top = top(file, line, stack);
                boolean v = !top[1] && top[2] && condition(file, line, rest, macros);
                top[0] = top[2] && v;
                top[1] |= v;
            }
            case "else" -> {
                boolean[] top = top(file, line, stack);
                top[0] = top[2] && !top[1];
                top[1] = true;
            }
            case "endif" -> {
                top(file, line, stack);
                stack.pop();
            }
            case "define" -> {
                if (!outer) {
                    return;
                }
                int j = 0;
                while (j < rest.length() && (Character.isLetterOrDigit(rest.charAt(j)) || rest.charAt(j) == '_')) {
                    j++;
                }
                String macro = rest.substring(0, j);
                if (j < rest.length() && rest.charAt(j) == '(') {
                    macros.functions.add(macro);
                } else {
                    macros.objects.put(macro, lex(file, rest.substring(j)));
                }
            }
            case "undef" -> {
                if (outer) {
                    macros.objects.remove(rest);
                    macros.functions.remove(rest);
                }
            }
            default -> {
                // #include, #error, #pragma, #line: nothing to do for these sources
            }
        }
    }

    private static boolean[] top(String file, int line, Deque<boolean[]> stack) {
        if (stack.isEmpty()) {
            throw new IllegalArgumentException(file + ":" + line + ": directive without #if");
        }
        return stack.peek();
    }

    /** An #if condition; identifiers that are no macros count as 0, as in C. */
    private static boolean condition(String file, int line, String expr, Macros macros) {
        List<Token> toks = new ArrayList<>();
        List<Token> raw = lex(file, expr);
        for (int i = 0; i < raw.size(); i++) {
            Token t = raw.get(i);
            if (t.is("defined")) {
                boolean paren = raw.get(i + 1).is("(");
                String m = raw.get(paren ? i + 2 : i + 1).text();
                i += paren ? 3 : 1;
                toks.add(new Token(Kind.NUMBER, macros.defined(m) ? "1" : "0", t.line()));
            } else {
                toks.add(t);
            }
        }
        return new Evaluator(toks, macros, true).evaluate() != 0;
    }

    // ---- phase 3: tokens

    static List<Token> lex(String file, String s) {
        List<Token> out = new ArrayList<>();
        int line = 1;
        int i = 0;
        int n = s.length();
        while (i < n) {
            char c = s.charAt(i);
            if (c == '\n') {
                line++;
                i++;
            } else if (Character.isWhitespace(c) || c == '\\') {
                i++;
            } else if (Character.isLetter(c) || c == '_') {
                int j = i;
                while (j < n && (Character.isLetterOrDigit(s.charAt(j)) || s.charAt(j) == '_')) {
                    j++;
                }
                out.add(new Token(Kind.IDENT, s.substring(i, j), line));
                i = j;
            } else if (Character.isDigit(c)) {
                int j = i;
                while (j < n && (Character.isLetterOrDigit(s.charAt(j)) || s.charAt(j) == '.')) {
                    j++;
                }
                out.add(new Token(Kind.NUMBER, s.substring(i, j), line));
                i = j;
            } else if (c == '"' || c == '\'') {
                int j = i + 1;
                while (j < n && s.charAt(j) != c) {
                    if (s.charAt(j) == '\n') {
                        throw new IllegalArgumentException(file + ":" + line + ": newline in literal");
                    }
                    j += s.charAt(j) == '\\' ? 2 : 1;
                }
                out.add(new Token(c == '"' ? Kind.STRING : Kind.CHAR, s.substring(i, j + 1), line));
                i = j + 1;
            } else {
                String two = i + 1 < n ? s.substring(i, i + 2) : "";
                if (List.of("<<", ">>", "&&", "||", "==", "!=", "<=", ">=", "->", "++", "--").contains(two)) {
                    out.add(new Token(Kind.PUNCT, two, line));
                    i += 2;
                } else {
                    out.add(new Token(Kind.PUNCT, String.valueOf(c), line));
                    i++;
                }
            }
        }
        return out;
    }

    /** The bytes of a string or character literal's contents (without quotes), as C gives them. */
    static byte[] literalBytes(String literal) {
        String body = literal.substring(1, literal.length() - 1);
        java.io.ByteArrayOutputStream out = new java.io.ByteArrayOutputStream();
        int i = 0;
        while (i < body.length()) {
            char c = body.charAt(i++);
            if (c != '\\') {
                out.write(c); // read as ISO-8859-1: one char per source byte
                continue;
            }
            char e = body.charAt(i++);
            switch (e) {
                case 'n' -> out.write('\n');
                case 't' -> out.write('\t');
                case 'r' -> out.write('\r');
                case 'a' -> out.write(7);
                case 'b' -> out.write('\b');
                case 'f' -> out.write('\f');
                case 'v' -> out.write(11);
                case 'e' -> out.write(27);
                case '\\', '\'', '"', '?' -> out.write(e);
                case 'x' -> {
                    int v = 0;
                    int digits = 0;
                    while (i < body.length() && Character.digit(body.charAt(i), 16) >= 0) {
                        v = v * 16 + Character.digit(body.charAt(i++), 16);
                        digits++;
                    }
                    if (digits == 0 || v > 0xff) {
                        throw new IllegalArgumentException("bad hex escape in " + literal);
                    }
                    out.write(v);
                }
                case 'u', 'U' -> {
                    // A universal character name: its UTF-8 bytes, gcc's execution character set.
                    int digits = e == 'u' ? 4 : 8;
                    int cp = Integer.parseInt(body.substring(i, i + digits), 16);
                    i += digits;
                    out.writeBytes(new String(Character.toChars(cp)).getBytes(StandardCharsets.UTF_8));
                }
                default -> {
                    if (e >= '0' && e <= '7') {
                        int v = e - '0';
                        for (int k = 0; k < 2 && i < body.length() && body.charAt(i) >= '0' && body.charAt(i) <= '7'; k++) {
                            v = v * 8 + body.charAt(i++) - '0';
                        }
                        out.write(v);
                    } else {
                        throw new IllegalArgumentException("unsupported escape \\" + e + " in " + literal);
                    }
                }
            }
        }
        return out.toByteArray();
    }

    /** Concatenates adjacent string literals, as C does. Throws unless every token is a string literal. */
    static byte[] stringBytes(List<Token> toks) {
        java.io.ByteArrayOutputStream out = new java.io.ByteArrayOutputStream();
        for (Token t : toks) {
            if (t.kind() != Kind.STRING) {
                throw new IllegalArgumentException("not a string literal: " + t);
            }
            out.writeBytes(literalBytes(t.text()));
        }
        return out.toByteArray();
    }

    /** Evaluates an integer constant expression over {@code macros}; the result keeps its low 32 bits. */
    static long evaluate(List<Token> toks, Macros macros) {
        return new Evaluator(toks, macros, false).evaluate();
    }

    /** Expands object-like macros in {@code toks} until none is left. */
    static List<Token> expand(List<Token> toks, Macros macros) {
        List<Token> out = new ArrayList<>();
        expand(toks, macros, new HashSet<>(), out);
        return out;
    }

    private static void expand(List<Token> toks, Macros macros, Set<String> active, List<Token> out) {
        for (Token t : toks) {
            List<Token> body = t.kind() == Kind.IDENT ? macros.objects.get(t.text()) : null;
            if (body == null || active.contains(t.text())) {
                out.add(t);
            } else {
                active.add(t.text());
                expand(body, macros, active, out);
                active.remove(t.text());
            }
        }
    }

    /** Splits the tokens between a '(' at {@code open} and its ')' at top-level commas. */
    static List<List<Token>> arguments(List<Token> toks, int open) {
        List<List<Token>> args = new ArrayList<>();
        List<Token> cur = new ArrayList<>();
        int depth = 0;
        for (int i = open; i < toks.size(); i++) {
            Token t = toks.get(i);
            if (t.is("(") || t.is("{") || t.is("[")) {
                if (depth++ == 0) {
                    continue;
                }
            } else if (t.is(")") || t.is("}") || t.is("]")) {
                if (--depth == 0) {
                    if (!cur.isEmpty() || !args.isEmpty()) {
                        args.add(cur);
                    }
                    return args;
                }
            } else if (t.is(",") && depth == 1) {
                args.add(cur);
                cur = new ArrayList<>();
                continue;
            }
            cur.add(t);
        }
        throw new IllegalArgumentException("unbalanced parentheses at line " + toks.get(open).line());
    }

    /** Index of the token that closes the bracket at {@code open}. */
    static int matching(List<Token> toks, int open) {
        int depth = 0;
        for (int i = open; i < toks.size(); i++) {
            Token t = toks.get(i);
            if (t.is("(") || t.is("{") || t.is("[")) {
                depth++;
            } else if ((t.is(")") || t.is("}") || t.is("]")) && --depth == 0) {
                return i;
            }
        }
        throw new IllegalArgumentException("unbalanced brackets at line " + toks.get(open).line());
    }

    /** Precedence climbing over C's integer operators, with casts and character constants. */
    private static final class Evaluator {
        private final List<Token> toks;
        private final Macros macros;
        private final boolean unknownIsZero;
        private int pos;

        Evaluator(List<Token> toks, Macros macros, boolean unknownIsZero) {
            this.toks = expand(toks, macros);
            this.macros = macros;
            this.unknownIsZero = unknownIsZero;
        }

        long evaluate() {
            long v = binary(0);
            if (pos != toks.size()) {
                throw error("unexpected " + toks.get(pos));
            }
            return v & 0xffffffffL;
        }

        private static final List<List<String>> LEVELS = List.of(
                List.of("||"), List.of("&&"), List.of("|"), List.of("^"), List.of("&"),
                List.of("==", "!="), List.of("<", ">", "<=", ">="), List.of("<<", ">>"),
                List.of("+", "-"), List.of("*", "/", "%"));

        private long binary(int level) {
            if (level == LEVELS.size()) {
                return unary();
            }
            long v = binary(level + 1);
            while (pos < toks.size() && toks.get(pos).kind() == Kind.PUNCT
                    && LEVELS.get(level).contains(toks.get(pos).text())) {
                String op = toks.get(pos++).text();
                long w = binary(level + 1);
                v = switch (op) {
                    case "||" -> (v != 0 || w != 0) ? 1 : 0;
                    case "&&" -> (v != 0 && w != 0) ? 1 : 0;
                    case "|" -> v | w;
                    case "^" -> v ^ w;
                    case "&" -> v & w;
                    case "==" -> v == w ? 1 : 0;
                    case "!=" -> v != w ? 1 : 0;
                    case "<" -> v < w ? 1 : 0;
                    case ">" -> v > w ? 1 : 0;
                    case "<=" -> v <= w ? 1 : 0;
                    case ">=" -> v >= w ? 1 : 0;
                    case "<<" -> v << w;
                    case ">>" -> v >> w;
                    case "+" -> v + w;
                    case "-" -> v - w;
                    case "*" -> v * w;
                    case "/" -> v / w;
                    default -> v % w;
                };
            }
            return v;
        }

        private long unary() {
            Token t = next();
            if (t.is("-")) {
                return -unary();
            }
            if (t.is("+")) {
                return unary();
            }
            if (t.is("~")) {
                return ~unary();
            }
            if (t.is("!")) {
                return unary() == 0 ? 1 : 0;
            }
            if (t.is("(")) {
                if (isCast()) {
                    while (!toks.get(pos).is(")")) {
                        pos++;
                    }
                    pos++;
                    return unary();
                }
                long v = binary(0);
                if (!next().is(")")) {
                    throw error("missing )");
                }
                return v;
            }
            if (t.kind() == Kind.NUMBER) {
                String s = t.text().replaceAll("[uUlL]+$", "");
                if (s.startsWith("0x") || s.startsWith("0X")) {
                    return Long.parseLong(s.substring(2), 16);
                }
                if (s.length() > 1 && s.startsWith("0")) {
                    return Long.parseLong(s.substring(1), 8);
                }
                return Long.parseLong(s);
            }
            if (t.kind() == Kind.CHAR) {
                byte[] b = literalBytes(t.text());
                if (b.length != 1) {
                    throw error("multi-character constant " + t);
                }
                return b[0] & 0xff;
            }
            if (t.kind() == Kind.IDENT && unknownIsZero) {
                return 0;
            }
            throw error("not a constant: " + t);
        }

        /** After '(': a parenthesised type name, such as (OnigCodePoint ) or (unsigned int). */
        private boolean isCast() {
            int i = pos;
            boolean sawType = false;
            while (i < toks.size() && toks.get(i).kind() == Kind.IDENT && !macros.defined(toks.get(i).text())) {
                sawType = true;
                i++;
            }
            while (i < toks.size() && toks.get(i).is("*")) {
                i++;
            }
            return sawType && i < toks.size() && toks.get(i).is(")") && i + 1 < toks.size();
        }

        private Token next() {
            if (pos >= toks.size()) {
                throw error("unexpected end");
            }
            return toks.get(pos++);
        }

        private IllegalArgumentException error(String what) {
            return new IllegalArgumentException(what + " in expression: " + toks);
        }
    }
}
