import { memo } from "react";
import { cn } from "../shared";

const centre = 60;
const ringRadius = 50;

function polar(radius: number, angle: number) {
  const round = (n: number) => Math.round(n * 1000) / 1000;
  return { x: round(centre + radius * Math.cos(angle)), y: round(centre + radius * Math.sin(angle)) };
}

/** Angle of a share of the circle, starting at the top and running clockwise. */
function angleOf(share: number): number {
  return share * 2 * Math.PI - Math.PI / 2;
}

const ticks = Array.from({ length: 60 }, (_, t) => {
  const major = t % 5 === 0;
  const angle = angleOf(t / 60);
  return { major, from: polar(major ? 53 : 55, angle), to: polar(58.5, angle) };
});

/** The countdown ring; `progress` runs from 0 (nothing passed) to 1 (the round is over). */
export const Dial = memo(function Dial({ progress }: { progress: number }) {
  const passed = Math.round(progress * 60);
  const knob = polar(ringRadius, angleOf(progress));
  return (
    <svg className="dial" width={132} height={132} viewBox="0 0 120 120" aria-hidden>
      {ticks.map(({ major, from, to }, t) => (
        <line
          key={t}
          className={cn(major && "major", t < passed && "passed")}
          x1={from.x}
          y1={from.y}
          x2={to.x}
          y2={to.y}
        />
      ))}
      <circle className="track" cx={centre} cy={centre} r={ringRadius} />
      {progress > 0 && (
        <circle
          className="arc"
          cx={centre}
          cy={centre}
          r={ringRadius}
          pathLength={100}
          transform={`rotate(-90 ${centre} ${centre})`}
          style={{ strokeDasharray: `${progress * 100} 100` }}
        />
      )}
      {progress > 0 && progress < 1 && <circle className="knob" cx={knob.x} cy={knob.y} r={3.4} />}
    </svg>
  );
});
