// The editor's shared object: everything is in the editor library, linked whole so that its entry is kept.
