// The effect's shared object: everything is in the plug-in library, linked whole so that its entry is kept.
