// One named secret through the desktop keyring, or local storage in a plain browser (in progress)
