/**
 * vexmar: Java bindings of the Oniguruma regular-expression engine. The module is named after the
 * one package it exports, {@code vexmar}; the libraries it bundles under {@code vexmar/native/} are
 * not in a package and so are readable from it on the module path as on the class path.
 */
module vexmar {
    exports vexmar;
}
