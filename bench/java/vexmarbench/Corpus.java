package vexmarbench;

import java.util.ArrayList;
import java.util.List;
import java.util.SplittableRandom;

/**
 * A generated text, the same for a given seed and size: English-like prose (a Zipf-distributed
 * vocabulary, sentences, lines of 40–120 chars) mixed with words in other scripts, characters
 * outside the Basic Multilingual Plane, e-mail addresses, URLs, IPv4 addresses (some out of range),
 * numbers and now and then a doubled word.
 */
final class Corpus {
    static final String[] ENGLISH = {
        "the", "of", "and", "to", "a", "in", "that", "is", "was", "he", "for", "it", "with", "as", "his",
        "on", "be", "at", "by", "had", "not", "are", "but", "from", "or", "have", "an", "they", "which",
        "one", "you", "were", "her", "all", "she", "there", "would", "their", "we", "him", "been", "has",
        "when", "who", "will", "more", "no", "if", "out", "so", "said", "what", "up", "its", "about",
        "into", "than", "them", "can", "only", "other", "new", "some", "could", "time", "these", "two",
        "may", "then", "do", "first", "any", "my", "now", "such", "like", "our", "over", "man", "me",
        "even", "most", "made", "after", "also", "did", "many", "before", "must", "through", "back",
        "years", "where", "much", "your", "way", "well", "down", "should", "because", "each", "just",
        "those", "people", "how", "too", "little", "state", "good", "very", "make", "world", "still",
        "own", "see", "men", "work", "long", "get", "here", "between", "both", "life", "being", "under",
        "never", "day", "same", "another", "know", "while", "last", "might", "us", "great", "old",
        "year", "off", "come", "since", "against", "go", "came", "right", "used", "take", "three",
        "river", "harbour", "lantern", "meadow", "granite", "orchard", "compass", "thunder", "velvet",
        "mirror", "candle", "silver", "winter", "garden", "engine", "signal", "bridge", "forest",
        "market", "letter", "window", "island", "valley", "shadow", "planet", "marble", "copper",
        "anchor", "basket", "cotton", "desert", "harvest", "journey", "kingdom", "machine", "number",
        "ocean", "pocket", "question", "rhythm", "station", "theory", "village", "weather", "yellow",
        "zephyr", "quietly", "suddenly", "carefully", "beautiful", "ancient", "bright", "distant",
    };

    static final String[] FOREIGN = {
        "café", "naïve", "Müller", "façade", "São", "Paulo", "Łódź", "Zürich", "crème", "brûlée",
        "smørrebrød", "Ångström", "jalapeño", "Dvořák", "Ελλάδα", "λόγος", "φιλοσοφία", "Москва",
        "книга", "дружба", "日本語", "東京", "中文", "한국어", "עברית", "العربية", "Čapek", "Ýmir",
        "Þórr", "Ñandú", "Øresund", "Ærø", "Größe", "élève", "über",
    };

    /** Characters outside the BMP: two chars each in Java. */
    static final String[] ASTRAL = {
        "😀", "🎉", "🙂", "𝒜𝒷𝒸", "𝔘𝔫𝔦𝔠𝔬𝔡𝔢", "𠀋𠀍", "𐍈", "🚀", "𝕏", "🌍",
    };

    static final String[] USERS = {"ann", "bob", "carol", "dave", "erin", "frank", "grace", "heidi", "ivan", "judy"};
    static final String[] DOMAINS = {"example.org", "mail.example.com", "uni-bonn.de", "post.example.net", "ex.co.uk"};
    static final String[] TLDS = {"org", "com", "net", "io", "de"};
    static final String[] PATHS = {"index.html", "docs/api", "a/b/c", "search", "wiki/Main_Page", "v2/items/42"};

    private final SplittableRandom random;
    private final double[] cumulative;

    private Corpus(long seed) {
        random = new SplittableRandom(seed);
        cumulative = new double[ENGLISH.length];
        double sum = 0;
        for (int i = 0; i < ENGLISH.length; i++) {
            sum += 1.0 / (i + 1);
            cumulative[i] = sum;
        }
        for (int i = 0; i < cumulative.length; i++) {
            cumulative[i] /= sum;
        }
    }

    /** The lines of a corpus of at least {@code chars} chars, each ending in '\n'. */
    static List<String> lines(long seed, int chars) {
        Corpus c = new Corpus(seed);
        List<String> lines = new ArrayList<>();
        int total = 0;
        while (total < chars) {
            String line = c.line();
            lines.add(line);
            total += line.length();
        }
        return lines;
    }

    static String join(List<String> lines, int from, int to) {
        StringBuilder sb = new StringBuilder();
        for (int i = from; i < to; i++) {
            sb.append(lines.get(i));
        }
        return sb.toString();
    }

    private String line() {
        int target = 40 + random.nextInt(81);
        StringBuilder sb = new StringBuilder(target + 40);
        boolean sentenceStart = true;
        String previous = null;
        while (sb.length() < target) {
            if (sb.length() > 0) {
                sb.append(' ');
            }
            String token;
            int roll = random.nextInt(1000);
            if (previous != null && roll < 4) {
                token = previous;  // a doubled word, for the back-reference
            } else if (roll < 64) {
                token = FOREIGN[random.nextInt(FOREIGN.length)];
            } else if (roll < 70) {
                token = ASTRAL[random.nextInt(ASTRAL.length)];
            } else if (roll < 76) {
                token = email();
            } else if (roll < 81) {
                token = url();
            } else if (roll < 86) {
                token = ipv4();
            } else if (roll < 120) {
                token = number();
            } else {
                token = english();
            }
            if (sentenceStart && Character.isLowerCase(token.charAt(0))) {
                token = Character.toUpperCase(token.charAt(0)) + token.substring(1);
            } else if (random.nextInt(200) == 0) {
                token = token.toUpperCase(java.util.Locale.ROOT);
            }
            sb.append(token);
            previous = token;
            sentenceStart = false;
            int punctuation = random.nextInt(100);
            if (punctuation < 7) {
                sb.append('.');
                sentenceStart = true;
            } else if (punctuation < 12) {
                sb.append(',');
            } else if (punctuation < 13) {
                sb.append(';');
            }
        }
        sb.append('\n');
        return sb.toString();
    }

    private String english() {
        double u = random.nextDouble();
        int lo = 0;
        int hi = cumulative.length - 1;
        while (lo < hi) {
            int mid = (lo + hi) >>> 1;
            if (cumulative[mid] < u) {
                lo = mid + 1;
            } else {
                hi = mid;
            }
        }
        return ENGLISH[lo];
    }

    private String email() {
        String user = USERS[random.nextInt(USERS.length)];
        if (random.nextBoolean()) {
            user += "." + USERS[random.nextInt(USERS.length)];
        }
        if (random.nextInt(4) == 0) {
            user += random.nextInt(100);
        }
        return user + "@" + DOMAINS[random.nextInt(DOMAINS.length)];
    }

    private String url() {
        String scheme = random.nextInt(5) == 0 ? "http" : random.nextInt(10) == 0 ? "ftp" : "https";
        String host = (random.nextBoolean() ? "www." : "") + ENGLISH[120 + random.nextInt(ENGLISH.length - 120)]
                + "." + TLDS[random.nextInt(TLDS.length)];
        StringBuilder sb = new StringBuilder(scheme).append("://").append(host);
        if (random.nextInt(4) != 0) {
            sb.append('/').append(PATHS[random.nextInt(PATHS.length)]);
        }
        if (random.nextInt(3) == 0) {
            sb.append("?q=").append(ENGLISH[random.nextInt(ENGLISH.length)]).append("&n=").append(random.nextInt(1000));
        }
        if (random.nextInt(5) == 0) {
            sb.append("#section-").append(random.nextInt(10));
        }
        return sb.toString();
    }

    private String ipv4() {
        StringBuilder sb = new StringBuilder();
        for (int i = 0; i < 4; i++) {
            if (i > 0) {
                sb.append('.');
            }
            // About one address in ten has a part above 255.
            sb.append(random.nextInt(40) == 0 ? 256 + random.nextInt(700) : random.nextInt(256));
        }
        return sb.toString();
    }

    private String number() {
        switch (random.nextInt(4)) {
            case 0:
                return Integer.toString(random.nextInt(100));
            case 1:
                return Integer.toString(1900 + random.nextInt(130));
            case 2:
                return random.nextInt(10000) + "." + random.nextInt(100);
            default:
                return String.format(java.util.Locale.ROOT, "%,d", random.nextInt(10_000_000));
        }
    }
}
