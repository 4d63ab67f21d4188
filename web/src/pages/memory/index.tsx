/**
 * Route "/memory": the connections graph (with `graph_view`) and the open loops (with `open_loops`);
 * a user with neither is sent to "/".
 */
import { Redirect } from '../../components/navigation/Redirect';
import { featureFlag, useCurrentUser } from '../../lib/data';
import { useTranslations } from '../../root/LocaleProvider';
import { GraphSection } from './GraphSection';
import { OpenLoopsSection } from './OpenLoopsSection';
import './memory.css';

export default function MemoryPage() {
  const t = useTranslations('memory');
  const { data: user, isLoading } = useCurrentUser();
  if (!user) {
    return isLoading ? (
      <div className="memory-page-loading">
        <span className="inline-spinner" aria-hidden />
      </div>
    ) : null;
  }
  const graph = featureFlag(user, 'graph_view');
  const loops = featureFlag(user, 'open_loops');
  if (!graph && !loops) return <Redirect to="/" keepQuery={false} />;
  return (
    <div className="memory-page" data-memory-page="">
      <header className="page-head">
        <h1>{t('title')}</h1>
        <p>{t('description')}</p>
      </header>
      {graph && <GraphSection />}
      {loops && <OpenLoopsSection />}
    </div>
  );
}
