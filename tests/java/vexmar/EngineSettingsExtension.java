package vexmar;

import org.junit.jupiter.api.extension.AfterEachCallback;
import org.junit.jupiter.api.extension.BeforeEachCallback;
import org.junit.jupiter.api.extension.ExtensionContext;

/**
 * Saves the engine's process-wide settings before each test and puts them back after it, so that
 * a test may change them freely and the next test starts from what the JVM had: the limits and the
 * default case-fold flag ({@link EngineLimits}), and the warning listener with its hooks.
 */
final class EngineSettingsExtension implements BeforeEachCallback, AfterEachCallback {
    private static final ExtensionContext.Namespace NAMESPACE =
            ExtensionContext.Namespace.create(EngineSettingsExtension.class);

    private record Saved(EngineLimits limits, OnigRegex.WarningListener listener) {
    }

    @Override
    public void beforeEach(ExtensionContext context) {
        context.getStore(NAMESPACE).put(Saved.class, new Saved(EngineLimits.current(), OnigRegex.getWarningListener()));
    }

    @Override
    public void afterEach(ExtensionContext context) {
        Saved saved = context.getStore(NAMESPACE).remove(Saved.class, Saved.class);
        saved.limits().restore();
        // The hooks cannot be read back. They are cleared at load and installed with a listener, so
        // clearing them and setting the listener again restores them the way the tests use them.
        OnigRegex.onig_clear_warn_func();
        OnigRegex.onig_clear_verb_warn_func();
        OnigRegex.setWarningListener(saved.listener());
    }
}
