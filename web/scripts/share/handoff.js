// Filled in as this module is built.
