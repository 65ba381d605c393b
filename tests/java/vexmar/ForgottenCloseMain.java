package vexmar;

/**
 * Child process of {@link ForgottenCloseTest}: compiles {@code count} patterns ("a" + i + "b+")
 * and scans a short text with each, closing none of them unless the third argument is
 * {@code close}. Prints "rss warm KB" after {@code warm-up} of them and "rss end KB" after all,
 * each read after a few collections, and "seconds S" for the whole loop. Exits 1 on a wrong result.
 */
final class ForgottenCloseMain {
    public static void main(String[] args) throws Exception {
        int warmUp = Integer.parseInt(args[0]);
        int count = Integer.parseInt(args[1]);
        boolean close = args.length > 2 && args[2].equals("close");
        long started = System.nanoTime();
        for (int i = 0; i < count; i++) {
            if (i == warmUp) {
                System.out.println("rss warm " + settledRss());
            }
            OnigRegex regex = OnigRegex.compile("a" + i + "b+");
            int found = regex.findAll("xa" + i + "bbb a" + i + "b a" + (i + 1) + "b").size();
            if (found != 2) {
                System.out.println("wrong result: " + found + " matches of pattern " + i);
                System.exit(1);
            }
            if (close) {
                regex.close();
            }
        }
        System.out.printf("seconds %.1f%n", (System.nanoTime() - started) / 1e9);
        System.out.println("rss end " + settledRss());
    }

    private static long settledRss() throws Exception {
        for (int i = 0; i < 3; i++) {
            System.gc();
            Thread.sleep(100);
        }
        return SoakMain.vmRssKb();
    }
}
