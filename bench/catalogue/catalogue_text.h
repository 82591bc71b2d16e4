#pragma once
// A synthetic servers response shaped like the panel's, for benchmarks.
#include <string>

namespace duvuzero::bench {

struct CatalogueShape {
    int locations = 5000;
    int citiesPerLocation = 3;
    int endpointsPerCity = 2;
    // Every n-th city carries a residential-IP proxy.
    int residentialEvery = 3;
};

// The response body as the panel would send it: {"status": true, "servers": [...]}.
std::string catalogueText(const CatalogueShape &shape);

} // namespace duvuzero::bench
