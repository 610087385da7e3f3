#pragma once

namespace corvint::Compositor {

// Whether a compositing manager runs on the X display: the _NET_WM_CM_S<screen> selection has an owner. Only then do
// translucent windows show what lies behind them. False without an X display.
bool isRunning();

} // namespace corvint::Compositor
