// Placeholder until the predictions land.
#include "cli/predict.h"

namespace oxlan {

int run_predict(const PredictRequest&) { return 2; }

}  // namespace oxlan
