// Landing parsed dives: attaching profiles, the review list, the new-dive
// picker, bulk add, pre-filling the log form and the save hook.
