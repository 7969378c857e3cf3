// Plan panel: surface-plan (in progress)
