package vexmar;

/**
 * Base of every object that owns a native engine object (compiled pattern, match region, syntax record).
 *
 * <p>The native object's address is kept in a package-private {@code long} field; 0 means that no
 * native object is attached (never attached, or released). Code outside this package cannot read
 * or forge it.
 */
public abstract class OnigHandle {
    /** The native pointer, packed by the library. Looked up by name from native code. */
    long handle;

    OnigHandle() {
    }

    OnigHandle(long handle) {
        this.handle = handle;
    }

    /** @return true while a native object is attached, false before it is made and after release */
    public final boolean isValid() {
        return handle != 0;
    }
}
