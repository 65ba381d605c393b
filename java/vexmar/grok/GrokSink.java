package vexmar.grok;

import java.nio.charset.StandardCharsets;

/**
 * Receives the fields of a match one by one, without an object made per field: a text field as
 * bounds in the subject, a typed field as its value. {@code field} is the field's index in
 * {@link Grok#fieldNames()}. Each capture that took part in the match with a non-empty text is
 * given, in the order of the expression, so a field named more than once may come more than once.
 *
 * <p>A typed field whose text does not read as its type (an {@code int} field of {@code "-"}, a
 * {@code long} field beyond the range of a long, a {@code double} beyond a double's range) is given
 * as text instead. Integers and booleans are read without making an object; {@code float} and
 * {@code double} values are parsed from a String of their text. Numbers are decimal: an optional
 * sign, ASCII digits, for the floating types a point and an exponent.
 */
public interface GrokSink {
    /**
     * A text field of a String or CharSequence subject.
     *
     * @param field the field's index
     * @param subject the text that was matched
     * @param start the char index where the field begins
     * @param end the char index where it ends
     */
    void text(int field, CharSequence subject, int start, int end);

    /**
     * A text field of a UTF-8 subject. By default, the text decoded, given to
     * {@link #text(int, CharSequence, int, int)}.
     *
     * @param field the field's index
     * @param utf8 the bytes that were matched (for a ByteBuffer subject, its array, or a copy of
     *        its bytes)
     * @param start the index in {@code utf8} where the field begins
     * @param end the index where it ends
     */
    default void utf8(int field, byte[] utf8, int start, int end) {
        String text = new String(utf8, start, end - start, StandardCharsets.UTF_8);
        text(field, text, 0, text.length());
    }

    /**
     * A field of type {@code int}. By default given to {@link #longValue(int, long)}.
     *
     * @param field the field's index
     * @param value its value
     */
    default void intValue(int field, int value) {
        longValue(field, value);
    }

    /**
     * A field of type {@code long}, and by default one of type {@code int}.
     *
     * @param field the field's index
     * @param value its value
     */
    void longValue(int field, long value);

    /**
     * A field of type {@code float}. By default given to {@link #doubleValue(int, double)}.
     *
     * @param field the field's index
     * @param value its value
     */
    default void floatValue(int field, float value) {
        doubleValue(field, value);
    }

    /**
     * A field of type {@code double}, and by default one of type {@code float}.
     *
     * @param field the field's index
     * @param value its value
     */
    void doubleValue(int field, double value);

    /**
     * A field of type {@code boolean}: true for the text {@code true} in any case, false for any other.
     *
     * @param field the field's index
     * @param value its value
     */
    void booleanValue(int field, boolean value);
}
