/* The least a process costs: bench/run times it, linked statically and
 * dynamically, as the floor under the whole-process CPU of a check. */
int main(void) { return 0; }
