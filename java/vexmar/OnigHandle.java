package vexmar;

import java.lang.ref.Cleaner;

/**
 * Base of every object that owns a native engine object (compiled pattern, match region, syntax record)
 * or native memory of the library's (a text kept for many calls).
 *
 * <p>The native object's address is kept in a package-private {@code long} field; 0 means that no
 * native object is attached (never attached, or released). Code outside this package cannot read
 * or forge it.
 *
 * <p>{@code close()} is the way to release native memory promptly. An object that becomes
 * unreachable without being closed has its native object freed by a cleaner some time after it is
 * collected; since the garbage collector cannot see native memory, the library asks for a
 * collection when the native memory held by live objects has grown past a bound, as the JDK does
 * for direct buffers.
 */
public abstract class OnigHandle {
    static final int KIND_NONE = 0;
    static final int KIND_PATTERN = 1;
    static final int KIND_REGION = 2;
    static final int KIND_SYNTAX = 3;
    static final int KIND_STRING = 4;
    static final int KIND_SCANNER = 5;
    static final int KIND_BYTES = 6;
    static final int KIND_LINE = 7;

    /** Native memory held by unreleased objects at which a collection is asked for. */
    private static final long COLLECTION_BOUND = 16L << 20;

    private static final Cleaner CLEANER = Cleaner.create();

    private static volatile long nextCollectionAt = COLLECTION_BOUND;

    /** The native pointer, packed by the library. Looked up by name from native code. */
    long handle;

    /** The pointer as the cleaner sees it; native code writes it with {@link #handle}. */
    final NativeRef ref;

    private final Cleaner.Cleanable cleanable;

    /**
     * What the cleaner frees once its object is unreachable. It must not refer to the object, so it
     * keeps its own copy of the pointer.
     */
    static final class NativeRef implements Runnable {
        private final int kind;
        /** Written by native code whenever the handle changes. */
        volatile long address;
        /** Set by close(): the owner released the native object itself. */
        private volatile boolean closed;

        NativeRef(int kind, long address) {
            this.kind = kind;
            this.address = address;
        }

        @Override
        public void run() {
            if (closed) {
                return;
            }
            long a = address;
            address = 0;
            if (a != 0) {
                releaseUnreachable(kind, a);
            }
        }
    }

    OnigHandle(int kind) {
        this(kind, 0);
    }

    OnigHandle(int kind, long handle) {
        this.handle = handle;
        this.ref = new NativeRef(kind, handle);
        this.cleanable = kind == KIND_NONE ? null : CLEANER.register(this, ref);
    }

    /**
     * Whether this object still holds its native object.
     *
     * @return true while a native object is attached, false before it is made and after release
     */
    public final boolean isValid() {
        return handle != 0;
    }

    /**
     * Ends the cleaner's watch once close() has released the native object, so that closed objects
     * leave nothing for the collector to process. The cleaner must not free anything then: another
     * thread may already have compiled into this object again, and that native object is the
     * owner's to close (the safety net covers objects that were never closed).
     */
    final void closed() {
        if (cleanable != null) {
            ref.closed = true;
            cleanable.clean();
        }
    }

    /**
     * Asks for a collection when unreleased objects hold more native memory than the bound above
     * what they held at the last one, so that the cleaners of unreachable ones run, as the JDK does
     * for direct buffers past their limit. Called before native allocations, so that the new
     * object's own memory never counts: a program that closes what it makes, or keeps it, never
     * sees a collection for its allocations, however large each is; only memory that objects keep
     * growing by the bound between two allocations, such as that of forgotten ones, asks for one.
     */
    static void collectIfNativeMemoryGrew() {
        long held = heldNativeBytes();
        long next = nextCollectionAt;
        if (held < next) {
            // Cleaners have freed memory since the last collection: come down again, so that the
            // next forgotten objects are found as soon.
            if (held + COLLECTION_BOUND < next) {
                nextCollectionAt = Math.max(COLLECTION_BOUND, held + COLLECTION_BOUND);
            }
            return;
        }
        synchronized (OnigHandle.class) {
            if (heldNativeBytes() < nextCollectionAt) {
                return;
            }
            System.gc();
            // What live objects hold stays: the next collection comes after as much again.
            nextCollectionAt = held + COLLECTION_BOUND;
        }
    }

    /** @return the native memory, as the library estimates it, that unreleased objects hold */
    static native long heldNativeBytes();

    /** Frees the native object of an unreachable object of the given kind. */
    static native void releaseUnreachable(int kind, long address);
}
