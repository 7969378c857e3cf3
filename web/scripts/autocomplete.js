// Filled by a later change; loads empty so the script order stays fixed.
