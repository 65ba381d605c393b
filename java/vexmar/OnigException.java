package vexmar;

/** Raised by the convenience methods when the engine refuses a pattern or reports an error. */
public final class OnigException extends RuntimeException {
    private static final long serialVersionUID = 1L;

    private final int code;

    public OnigException(int code, String message) {
        super(message != null ? message : "Oniguruma error " + code);
        this.code = code;
    }

    /** @return the engine's (negative) error code */
    public int getCode() {
        return code;
    }
}
