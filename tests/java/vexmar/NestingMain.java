package vexmar;

/**
 * Child JVM for ParseDepthTest: compiles pre^n + mid + post^n for n = 1, 2, ... on a thread with a
 * 256 KB stack until the engine refuses one, and searches with each pattern that compiled. Prints
 * "ok N" after each level that compiled, then "refused N code C" for the first refusal. A pattern
 * that overflows the stack ends the process with a signal instead.
 */
public final class NestingMain {
    private static final int MAX_LEVELS = 5000;

    private NestingMain() {
    }

    public static void main(String[] args) throws Exception {
        String pre = args[0];
        String mid = args[1];
        String post = args[2];
        // Nested absent groups backtrack exponentially; the search is here for its stack, not its answer.
        OnigRegex.onig_set_retry_limit_in_match(10_000);
        Thread thread = new Thread(null, () -> {
            for (int n = 1; n <= MAX_LEVELS; n++) {
                OnigRegex regex = new OnigRegex();
                int result = regex.onig_new(pre.repeat(n) + mid + post.repeat(n), OnigRegex.ONIG_OPTION_NONE,
                        OnigSyntaxType.RUBY, null);
                if (result != OnigRegex.ONIG_NORMAL) {
                    System.out.println("refused " + n + " code " + result);
                    return;
                }
                regex.onig_search("aaaa", 4, 0, 4, null, OnigRegex.ONIG_OPTION_NONE);
                regex.close();
                System.out.println("ok " + n);
            }
        }, "small", 256 * 1024);
        thread.start();
        thread.join();
    }
}
