/* An empty program: what the smallest program costs when it is linked as the helper is, over the
 * C library or over the layer that stands in for it. */
int main(void) {
    return 0;
}
