// The shared library's own object: its interface comes whole from the library layer's
// archive, and its exports from principal03.map.
