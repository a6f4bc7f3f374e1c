// Pelkimo, the little dig game.
#include "app/program.h"

int main() { return RunPelkimo(); }
