// Plan panel: conditions (in progress)
