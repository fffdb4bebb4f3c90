// No factory at all: the module would load, but no host could use it.
