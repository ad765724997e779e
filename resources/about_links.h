// The About box's three links: the text each control shows. The resource
// script shows them and the About box opens them, so they live here once.
#pragma once

#define PELVAR_SUPPORT_ADDRESS "help@pelvar.example"
#define PELVAR_PRODUCT_PAGE "https://www.pelvar.example/lite/"
#define PELVAR_HOME_PAGE "https://corvane.example/"
