/*
 * The model's tick is empty, so frames leave it unchanged.
 */
#include "Model.hpp"

void Model::tick() {}
