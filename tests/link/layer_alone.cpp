// The program the layer checks link: every object of one layer with only the layers below it,
// so a call from a layer into a later one is an undefined reference (CMakeLists.txt).
int main() {
    return 0;
}
