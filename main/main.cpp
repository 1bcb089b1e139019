/*
 * Passes the arguments to RunQuendal and returns its result as exit status.
 */
#include "main/driver.h"

int main(int argc, char** argv) {
    return static_cast<int>(RunQuendal(argc, argv));
}
