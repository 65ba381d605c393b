package vexmarbench;

import java.nio.charset.StandardCharsets;

import org.openjdk.jmh.annotations.Param;
import org.openjdk.jmh.annotations.Setup;
import org.openjdk.jmh.annotations.TearDown;

/** A find-all pattern compiled by every Java-side engine, and the first 1/{@link #divisor()} of the corpus's lines. */
public abstract class PatternText extends SingleShot {
    @Param({"email", "uri", "ipv4", "literal", "icase", "alternation", "backref"})
    public String pattern;

    Work.Engines engines;
    String text;
    byte[] utf8;

    abstract int divisor();

    @Setup
    public void setUp() {
        String[] p = Work.row(Work.PATTERNS, pattern);
        text = Work.prefix(Work.lines(scale()), divisor());
        utf8 = text.getBytes(StandardCharsets.UTF_8);
        engines = new Work.Engines(p[1], p[2]);
        prepared();
    }

    /** What a subclass makes from the text, once it is there. */
    void prepared() {
    }

    @TearDown
    public void tearDown() {
        engines.close();
    }
}
