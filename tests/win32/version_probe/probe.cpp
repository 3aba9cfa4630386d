// A program that does nothing; it exists for its version resource, which the
// file-version tests read.
int main() { return 0; }
