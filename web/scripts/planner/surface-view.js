// Plan panel: surface-view (in progress)
