package vexmar;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.sun.management.GarbageCollectionNotificationInfo;
import java.lang.management.GarbageCollectorMXBean;
import java.lang.management.ManagementFactory;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.atomic.AtomicInteger;
import javax.management.NotificationEmitter;
import javax.management.NotificationListener;
import javax.management.openmbean.CompositeData;
import org.junit.jupiter.api.Test;

/**
 * Objects that are closed, however large, never make the library ask for a collection: only
 * native memory that unreleased objects keep growing by (forgotten ones, {@link ForgottenCloseTest})
 * does. Counted by the collectors' notifications, whose cause names an explicit request.
 */
class ForcedCollectionTest {
    @Test
    void largeSubjectsThatAreClosedAskForNoCollection() throws Exception {
        String text = "0123456789 abcdefghij ".repeat(1 << 20);  // 23 M chars, about 70 MB of native memory each
        AtomicInteger explicit = new AtomicInteger();
        NotificationListener listener = (notification, handback) -> {
            if (GarbageCollectionNotificationInfo.GARBAGE_COLLECTION_NOTIFICATION.equals(notification.getType())) {
                String cause = GarbageCollectionNotificationInfo.from((CompositeData) notification.getUserData()).getGcCause();
                if (cause.equals("System.gc()")) {
                    explicit.incrementAndGet();
                }
            }
        };
        List<NotificationEmitter> emitters = new ArrayList<>();
        for (GarbageCollectorMXBean gc : ManagementFactory.getGarbageCollectorMXBeans()) {
            if (gc instanceof NotificationEmitter) {
                ((NotificationEmitter) gc).addNotificationListener(listener, null, null);
                emitters.add((NotificationEmitter) gc);
            }
        }
        try (OnigRegex regex = OnigRegex.compile("j \\d")) {
            for (int i = 0; i < 8; i++) {
                try (OnigString subject = new OnigString(text)) {
                    assertEquals((1 << 20) - 1, regex.count(subject));
                }
                try (OnigScanner scanner = new OnigScanner(new String[] {"a", "b"}); OnigRegion region = new OnigRegion()) {
                    assertTrue(region.isValid() && scanner.isValid());
                }
            }
            // The notifications arrive on another thread: one made by a collection above has come by now.
            Thread.sleep(200);
        } finally {
            for (NotificationEmitter emitter : emitters) {
                emitter.removeNotificationListener(listener);
            }
        }
        assertEquals(0, explicit.get(), "collections the library asked for");
    }
}
