/**
 * vexmar: Java bindings of the Oniguruma regular-expression engine. The module is named after its
 * package {@code vexmar}, and exports grok built on it, {@code vexmar.grok}, too. The libraries it
 * bundles under {@code vexmar/native/} are not in a package and so are readable from it on the
 * module path as on the class path.
 */
module vexmar {
    exports vexmar;
    exports vexmar.grok;
}
