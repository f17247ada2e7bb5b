// The trivial program that start-to-exit time is compared with.
int main() { return 0; }
