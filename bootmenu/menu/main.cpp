/*
 * Starts the program by handing straight over to bootmenu_main.
 */
#include "menu/bootmenu.h"

int main(int argc, char** argv) { return bootmenu_main(argc, argv); }
