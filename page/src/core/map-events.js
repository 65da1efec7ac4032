// What happens to the map, for the areas that follow it: they subscribe here, so the area that makes it happen
// calls none of them. Listeners run in the order they subscribed.
//   'map opened'       { rec, id }  a record became the current map (curMap); its picture is still to come
//   'picture arrived'  { rec, isCurrent }  the picture is set, fitted, drawn and its pins placed; isCurrent()
//                      says whether it is still the newest one
//   'view changed'     { scale, panX, panY }  the view moved (after the stage's transform)

var listeners = { 'map opened': [], 'picture arrived': [], 'view changed': [] };

export function onMapEvent(name, fn) {
  listeners[name].push(fn);
}

export function emitMapEvent(name, payload) {
  listeners[name].forEach(function (fn) {
    fn(payload);
  });
}
