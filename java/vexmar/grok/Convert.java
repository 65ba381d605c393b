package vexmar.grok;

import java.nio.charset.StandardCharsets;

/** Typed fields read from their text, without making an object for an integer or a boolean. */
final class Convert {
    private Convert() {
    }

    /**
     * Gives {@code text[start, end)} to the sink as a value of {@code type}.
     *
     * @return false, having given nothing, when the text does not read as that type
     */
    static boolean deliver(GrokSink sink, int field, FieldType type, CharSequence text, int start, int end,
            Grok.Scratch scratch) {
        switch (type) {
            case INT:
                if (!readLong(text, start, end, scratch) || scratch.longValue != (int) scratch.longValue) {
                    return false;
                }
                sink.intValue(field, (int) scratch.longValue);
                return true;
            case LONG:
                if (!readLong(text, start, end, scratch)) {
                    return false;
                }
                sink.longValue(field, scratch.longValue);
                return true;
            case FLOAT: {
                // Beyond a float's range the value would be infinite: the text is kept instead.
                float value = isDecimal(text, start, end) ? Float.parseFloat(text.subSequence(start, end).toString())
                        : Float.NaN;
                if (!Float.isFinite(value)) {
                    return false;
                }
                sink.floatValue(field, value);
                return true;
            }
            case DOUBLE: {
                double value = isDecimal(text, start, end) ? Double.parseDouble(text.subSequence(start, end).toString())
                        : Double.NaN;
                if (!Double.isFinite(value)) {
                    return false;
                }
                sink.doubleValue(field, value);
                return true;
            }
            case BOOLEAN:
                sink.booleanValue(field, isTrue(text, start, end));
                return true;
            default:
                return false;
        }
    }

    /** An optional sign and decimal digits, within a long's range, into {@code scratch.longValue}. */
    static boolean readLong(CharSequence text, int start, int end, Grok.Scratch scratch) {
        int i = start;
        boolean negative = false;
        if (i < end && (text.charAt(i) == '-' || text.charAt(i) == '+')) {
            negative = text.charAt(i) == '-';
            i++;
        }
        if (i == end) {
            return false;
        }
        // Summed as a negative number, whose range holds Long.MIN_VALUE too.
        long value = 0;
        for (; i < end; i++) {
            int digit = text.charAt(i) - '0';
            if (digit < 0 || digit > 9 || value < Long.MIN_VALUE / 10) {
                return false;
            }
            value *= 10;
            if (value < Long.MIN_VALUE + digit) {
                return false;
            }
            value -= digit;
        }
        if (!negative && value == Long.MIN_VALUE) {
            return false;
        }
        scratch.longValue = negative ? value : -value;
        return true;
    }

    /** Decimal notation only: {@code [+-]?(d+(.d*)?|.d+)([eE][+-]?d+)?}, no NaN, Infinity or hex. */
    static boolean isDecimal(CharSequence text, int start, int end) {
        int i = start;
        if (i < end && (text.charAt(i) == '-' || text.charAt(i) == '+')) {
            i++;
        }
        int digits = 0;
        for (; i < end && isDigit(text.charAt(i)); i++) {
            digits++;
        }
        if (i < end && text.charAt(i) == '.') {
            for (i++; i < end && isDigit(text.charAt(i)); i++) {
                digits++;
            }
        }
        if (digits == 0) {
            return false;
        }
        if (i < end && (text.charAt(i) == 'e' || text.charAt(i) == 'E')) {
            i++;
            if (i < end && (text.charAt(i) == '-' || text.charAt(i) == '+')) {
                i++;
            }
            int exponent = i;
            while (i < end && isDigit(text.charAt(i))) {
                i++;
            }
            if (i == exponent) {
                return false;
            }
        }
        return i == end;
    }

    private static boolean isDigit(char c) {
        return c >= '0' && c <= '9';
    }

    private static boolean isTrue(CharSequence text, int start, int end) {
        String word = "true";
        if (end - start != word.length()) {
            return false;
        }
        for (int i = 0; i < word.length(); i++) {
            if ((text.charAt(start + i) | 0x20) != word.charAt(i)) {
                return false;
            }
        }
        return true;
    }

    /**
     * UTF-8 bytes seen as chars, one a byte: the digits, signs and letters that typed fields are
     * read from are ASCII, and any other byte reads as a char that no type accepts.
     */
    static final class ByteChars implements CharSequence {
        private byte[] bytes = new byte[0];

        ByteChars of(byte[] utf8) {
            bytes = utf8;
            return this;
        }

        @Override
        public int length() {
            return bytes.length;
        }

        @Override
        public char charAt(int index) {
            byte b = bytes[index];
            return b < 0 ? '\uFFFF' : (char) b;
        }

        @Override
        public CharSequence subSequence(int start, int end) {
            return new String(bytes, start, end - start, StandardCharsets.ISO_8859_1);
        }

        @Override
        public String toString() {
            return new String(bytes, StandardCharsets.ISO_8859_1);
        }
    }
}
