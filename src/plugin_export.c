/* The shared library's own translation unit: everything it exports comes from
 * the plug-in archive linked in whole; the version script keeps only
 * ops_configure visible. */
