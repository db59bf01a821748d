/* The floor a started process cannot go below: nothing to do, linked statically. */
int main(void) {
    return 0;
}
