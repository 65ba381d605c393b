package vexmar;

import java.util.ArrayList;
import java.util.List;
import org.junit.jupiter.api.AfterEach;

/**
 * Base of test classes that make regexes and regions in their tests: what {@link #keep} is given
 * is closed after each test, in the order it was kept.
 */
abstract class TrackedResources {
    private final List<AutoCloseable> resources = new ArrayList<>();

    @AfterEach
    void release() throws Exception {
        for (AutoCloseable resource : resources) {
            resource.close();
        }
    }

    final <T extends AutoCloseable> T keep(T resource) {
        resources.add(resource);
        return resource;
    }

    final OnigRegion region() {
        return keep(new OnigRegion());
    }
}
