// Search instruction writer: built with re-planning.
